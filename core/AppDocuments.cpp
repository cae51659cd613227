#include "core/App.h"


#include "ui/WindowKit.h"
#include "ui/winMain.h"

void App::RequestDocument(const QString &path)
{
    if (path.isEmpty())
        return;
    mWaitingDocuments.append(path);
    if (mOpened)
        HandWaitingDocuments();
}

void App::OpenMainWindow()
{
    mOpened = true;
    winMain::instance()->Open();
    HandWaitingDocuments();
}

void App::HandWaitingDocuments()
{
    // A file's check may show a warning, whose event loop can bring the next request: that one
    // waits until the check before it has ended, so the last file named is the one that stays.
    if (mHandingDocuments)
        return;
    mHandingDocuments = true;
    while (!mWaitingDocuments.isEmpty())
        Event_OpenDocument(mWaitingDocuments.takeFirst());
    mHandingDocuments = false;
}

void App::Event_OpenDocument(const QString &path)
{
    // A main window is built and opened first when none is open, and comes to the front.
    winMain *window = winMain::instance();
    window->Open();
    ShowInFront(window);
    window->ReadFolderItem(path);
}

void App::ShowFrontWindow()
{
    // Until then the main window is about to come up in front anyway.
    if (!mOpened)
        return;
    QWidget *front = mFrontWindow;
    if (!front || !front->isVisible()) {
        front = nullptr;
        const QWidgetList windows = topLevelWidgets();
        for (QWidget *window : windows)
            if (window->isVisible() && (!front || qobject_cast<winMain *>(window)))
                front = window;
    }
    if (front)
        ShowInFront(front);
}
