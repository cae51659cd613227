#include "core/App.h"

#include <utility>

#include "ui/winMain.h"

void App::RequestDocument(const QString &path)
{
    if (path.isEmpty())
        return;
    if (mOpened)
        Event_OpenDocument(path);
    else
        mWaitingDocuments.append(path);
}

void App::OpenMainWindow()
{
    mOpened = true;
    winMain::instance()->Open();
    const QStringList waiting = std::exchange(mWaitingDocuments, {});
    for (const QString &path : waiting)
        Event_OpenDocument(path);
}

void App::Event_OpenDocument(const QString &path)
{
    // A main window is built and opened first when none is open.
    winMain *window = winMain::instance();
    window->Open();
    window->ReadFolderItem(path);
}
