/*
 * Builds the application object that the rest of the program reaches through instance(). The
 * constructor sets each replaceable facility to its real form, tracks the window last in front
 * through focus changes, and gives windows the application icon. Quit records the request before
 * ending the event loop.
 */
#include "core/App.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QIcon>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include "link/Port.h"
#include "ui/Pictures.h"

App::App(int &argc, char **argv)
    : QApplication(argc, argv)
{
    PortLister = [] { return SystemSerialPorts(); };
    ShiftKeyDown = [] { return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier); };
    NowMs = [] {
        // Static, so the clock starts on the first call and NowMs counts from then, not from
        // construction.
        static QElapsedTimer clock;
        if (!clock.isValid())
            clock.start();
        return clock.nsecsElapsed() / 1.0e6;
    };
    SleepMs = [](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); };
    ExecutablePath = [] { return QCoreApplication::applicationFilePath(); };
    NewPort = [](QObject *parent) { return new Port(parent); };

    // The window last in front, which a start without files brings forward again.
    connect(this, &QGuiApplication::focusWindowChanged, this, [this](QWindow *focused) {
        // Focus moving to no window, or to one that is not a top-level widget, leaves mFrontWindow
        // unchanged.
        const QWidgetList windows = topLevelWidgets();
        for (QWidget *window : windows)
            if (focused && window->windowHandle() == focused)
                mFrontWindow = window;
    });

    // Every window without an icon of its own shows the application icon.
    const QPixmap icon = AboutIcon();
    if (!icon.isNull())
        setWindowIcon(QIcon(icon));
}

App::~App() = default;

App *App::instance()
{
    return static_cast<App *>(QCoreApplication::instance());
}

void App::Quit(int exitCode)
{
    // Set before exit, so QuitRequested already reads true for code that checks it before the
    // event loop returns.
    mQuitRequested = true;
    QCoreApplication::exit(exitCode);
}
