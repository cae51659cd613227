#pragma once
// A stand-in user for the dialog seam: records every dialog and answers from a script.
#include <QList>
#include <QQueue>

#include "platform/Dialogs.h"

class ScriptedDialogs : public Dialogs::Responder
{
public:
    ScriptedDialogs() { Dialogs::setResponder(this); }
    ~ScriptedDialogs() override { Dialogs::setResponder(nullptr); }

    QList<Dialogs::MessageBoxRequest> boxes;
    QList<Dialogs::MessageDialogRequest> dialogs;
    QList<Dialogs::OpenFileRequest> openFiles;

    // Answers given in order; when a queue runs dry the first button is pressed
    // (OK, the action button) and the open-file dialog is cancelled.
    QQueue<int> boxAnswers;
    QQueue<Dialogs::Pressed> dialogAnswers;
    QQueue<QString> fileAnswers;

    int msgBox(const Dialogs::MessageBoxRequest &request) override
    {
        boxes.append(request);
        if (!boxAnswers.isEmpty())
            return boxAnswers.dequeue();
        return request.buttons() == Dialogs::MB_YesNo || request.buttons() == Dialogs::MB_YesNoCancel
                   ? Dialogs::ID_Yes
                   : request.buttons() == Dialogs::MB_AbortRetryIgnore ? Dialogs::ID_Abort
                   : request.buttons() == Dialogs::MB_RetryCancel ? Dialogs::ID_Retry
                                                                  : Dialogs::ID_OK;
    }

    Dialogs::Pressed messageDialog(const Dialogs::MessageDialogRequest &request) override
    {
        dialogs.append(request);
        return dialogAnswers.isEmpty() ? Dialogs::Pressed::Action : dialogAnswers.dequeue();
    }

    QString openFile(const Dialogs::OpenFileRequest &request) override
    {
        openFiles.append(request);
        return fileAnswers.isEmpty() ? QString() : fileAnswers.dequeue();
    }
};
