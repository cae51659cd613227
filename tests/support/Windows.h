#pragma once
// Window fixtures shared by the tests of the program's windows: finding the shown ones,
// waiting until one is in front, and closing them all between test functions.
#include <QApplication>
#include <QList>
#include <QTimer>
#include <QWidget>
#include <QtTest>

namespace TestWindows {

// The visible top-level windows of class W.
template <typename W>
QList<W *> Visible()
{
    QList<W *> found;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows)
        if (auto *window = qobject_cast<W *>(w); window && window->isVisible())
            found << window;
    return found;
}

// Waits until the window is the active one. A window manager that never activates it only
// earns a warning here: the tests that depend on the front window check it themselves.
inline bool WaitUntilActive(QWidget *window, const char *what)
{
    if (QTest::qWaitForWindowActive(window))
        return true;
    qWarning("%s not active", what);
    return false;
}

// Closes every top-level window and deletes those that go on closing, so that the next test
// function starts with none.
inline void CloseAll()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows)
        w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Calls show(), which opens a modal window and waits for it, and hands that window to
// answer once it is up; answer must close it. Returns whether a modal window came up.
template <class Show, class Answer>
bool AnswerModal(Show show, Answer answer)
{
    bool seen = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        poll.stop();
        seen = true;
        answer(modal);
    });
    poll.start();
    show();
    poll.stop();
    return seen;
}

} // namespace TestWindows
