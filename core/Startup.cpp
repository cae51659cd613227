#include "core/Startup.h"

#include <QApplication>
#include <QDir>
#include <QEventLoopLocker>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QStandardPaths>
#include <QStringList>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <unistd.h>
#include <utility>

#include "core/App.h"
#include "core/FileTypes1.h"
#include "core/MenuBar1.h"
#include "core/RunningProgram.h"
#include "platform/Menus.h"
#include "ui/winMain.h"

namespace Startup {

namespace {

// The options that Qt takes from the command line for itself, with a value and without: they
// name no files.
const char *const kQtOptionsWithValue[] = {"platform", "platformpluginpath", "platformtheme", "plugin",
                                           "qwindowgeometry", "geometry", "qwindowtitle", "title",
                                           "qwindowicon", "icon", "session", "display", "name", "style",
                                           "stylesheet"};
const char *const kQtOptions[] = {"reverse", "widgetcount", "testability", "nograb", "dograb", "sync"};

bool isOneOf(const QByteArray &option, const char *const *names, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (option == names[i])
            return true;
    return false;
}

// The files this start was given, as absolute paths in their order: the desktop passes the
// files to open as paths on the command line.
QStringList documentPaths(int argc, char **argv)
{
    QStringList paths;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument.startsWith('-')) {
            const QByteArray option = argument.mid(argument.startsWith("--") ? 2 : 1);
            if (isOneOf(option, kQtOptionsWithValue, std::size(kQtOptionsWithValue))) {
                ++i;
                continue;
            }
            if (isOneOf(option, kQtOptions, std::size(kQtOptions)) || option.startsWith("style=")
                || option.startsWith("stylesheet=") || option.startsWith("qmljsdebugger="))
                continue;
        }
        if (!argument.isEmpty())
            paths.append(QFileInfo(QString::fromLocal8Bit(argument)).absoluteFilePath());
    }
    return paths;
}

// Turns the platform's file-open events into open-document requests.
class FileOpenRequests : public QObject
{
public:
    explicit FileOpenRequests(App &app) : QObject(&app), mApp(app) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &mApp && event->type() == QEvent::FileOpen) {
            mApp.RequestDocument(static_cast<QFileOpenEvent *>(event)->file());
            return true;
        }
        return false;
    }

private:
    App &mApp;
};

// What the windowing system says while the application object is being made, held back: a
// start without a display says one line of its own instead.
struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};
QList<HeldMessage> gHeldMessages;

void holdMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtFatalMsg) {
        std::fputs("Brenik OS Updater cannot start: no display could be opened to show its windows on.\n", stderr);
        std::_Exit(1);
    }
    gHeldMessages.append({type, QByteArray(context.category), text});
}

} // namespace

Arrival HandOver(int argc, char **argv, const QStringList &runtimeFolders)
{
    Arrival arrival;
    arrival.documents = documentPaths(argc, argv);
    auto program = std::make_unique<RunningProgram>(
        RunningProgram::PlacePath(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)),
        RunningProgram::SocketFolder(runtimeFolders, QDir::tempPath()));
    switch (program->Begin(arrival.documents)) {
    case RunningProgram::Start::Receiving:
        arrival.program = std::move(program);
        break;
    case RunningProgram::Start::Alone:
        break;   // this start goes on without receiving requests
    case RunningProgram::Start::HandedOver:
        arrival.exitCode = 0;
        break;
    case RunningProgram::Start::TooLarge:
        std::fprintf(stderr, "Brenik OS Updater is running already, and the files named are too many to hand over "
                             "to it at once: open fewer at a time.\n");
        arrival.exitCode = 1;
        break;
    case RunningProgram::Start::NotAnswering:
        // Going on would make a second program on the same settings.
        std::fprintf(stderr, "Brenik OS Updater is running but not answering, so nothing was handed over to it: "
                             "try again once it answers.\n");
        arrival.exitCode = 1;
        break;
    }
    return arrival;
}

QStringList RuntimeFolders()
{
    return {qEnvironmentVariable("XDG_RUNTIME_DIR"), QStringLiteral("/run/user/%1").arg(::geteuid())};
}

std::unique_ptr<App> OpenApplication(int &argc, char **argv)
{
    const QtMessageHandler previous = qInstallMessageHandler(holdMessage);
    auto app = std::make_unique<App>(argc, argv);
    qInstallMessageHandler(previous);
    for (const HeldMessage &message : std::exchange(gHeldMessages, {}))
        qt_message_output(message.type, QMessageLogContext(nullptr, 0, nullptr, message.category.constData()),
                          message.text);
    return app;
}

void Receive(App &app, Arrival &arrival)
{
    RunningProgram *program = arrival.program.release();
    if (!program)
        return;
    program->setParent(&app);
    if (!program->Listen()) {
        delete program;
        return;
    }
    program->Requested = [&app](const QStringList &documents) {
        if (documents.isEmpty())
            app.ShowFrontWindow();
        for (const QString &path : documents)
            app.RequestDocument(path);
    };
    // A start from then on becomes the program itself rather than hand its files to this one.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, program, &RunningProgram::Stop);
}

void Run(App &app)
{
    FileTypes1::BrenikSystemFile();
    Menus::SetApplicationMenuBar(MenuBar1::instance());
    App::ApplicationAddMenuHandlers();
    // The application's Open handling turns automatic quit on.
    app.setQuitOnLastWindowClosed(false);
    winMain::instance();
    app.installEventFilter(new FileOpenRequests(app));
}

int Exec(App &app, const QStringList &documents)
{
    // Qt counts only visible windows for automatic quit, but the main window, built and not
    // yet shown, is open while the application opens: closing the splash window or a dialog
    // then must not end the program. Hold the loop until the main window is on the screen.
    auto mainWindowPending = std::make_shared<std::unique_ptr<QEventLoopLocker>>(std::make_unique<QEventLoopLocker>());

    for (const QString &path : documents)
        app.RequestDocument(path);

    QMetaObject::invokeMethod(&app, [&app, mainWindowPending] {
        app.Event_Open();
        if (!app.QuitRequested())
            app.OpenMainWindow();
        mainWindowPending->reset();
    }, Qt::QueuedConnection);

    const int exitCode = app.exec();
    mainWindowPending->reset();

    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows)
        if (window->isVisible())
            window->close();
    app.Event_Close();
    return exitCode;
}

} // namespace Startup

MenuItem *AppleAbout()
{
    return Menus::FindItem(QStringLiteral("AppleAbout"));
}
