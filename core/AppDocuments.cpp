#include "core/App.h"

#include "ui/WindowKit.h"
#include "ui/winMain.h"

namespace {

// A window or box that waits for the user's answer keeps the front and the keyboard; minimised
// with the window it belongs to, it comes back with it.
void ShowModalInFront(QWidget *modal)
{
    QWidget *owner = modal->parentWidget() ? modal->parentWidget()->window() : nullptr;
    if (owner && owner->isVisible() && owner->isMinimized())
        owner->setWindowState(owner->windowState() & ~Qt::WindowMinimized);
    ShowInFront(modal);
}

} // namespace

void App::RequestDocument(const QString &path)
{
    if (path.isEmpty())
        return;
    mWaitingDocuments.append(path);
    if (mOpened)
        HandWaitingDocuments();
    else if (QWidget *modal = activeModalWidget())
        ShowModalInFront(modal);   // what the user must answer before the file can be taken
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
    // A main window is built and opened first when none is open, and comes to the front unless
    // a window or box waits for the user's answer: the file then goes to the main window behind.
    winMain *window = winMain::instance();
    window->Open();
    if (QWidget *modal = activeModalWidget())
        ShowModalInFront(modal);
    else
        ShowInFront(window);
    window->ReadFolderItem(path);
}

void App::ShowFrontWindow()
{
    // A window or box that waits for the user's answer is what the user must see, also while
    // the application is still opening.
    if (QWidget *modal = activeModalWidget()) {
        ShowModalInFront(modal);
        return;
    }
    // Until then the main window is about to come up in front anyway.
    if (!mOpened)
        return;
    if (QWidget *front = FrontWindow(topLevelWidgets()))
        ShowInFront(front);
}

QWidget *App::FrontWindow(const QWidgetList &windows) const
{
    if (mFrontWindow && mFrontWindow->isVisible())
        return mFrontWindow;
    QWidget *front = nullptr;
    for (QWidget *window : windows) {
        if (!window->isVisible())
            continue;
        if (qobject_cast<winMain *>(window))
            return window;
        if (!front)
            front = window;
    }
    return front;
}
