#include "core/Startup.h"

#include <QApplication>
#include <QEventLoopLocker>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QStandardPaths>
#include <QStringList>
#include <QWidget>
#include <cstdio>
#include <memory>

#include "core/App.h"
#include "core/FileTypes1.h"
#include "core/MenuBar1.h"
#include "core/RunningProgram.h"
#include "platform/Menus.h"
#include "ui/winMain.h"

namespace Startup {

namespace {

// The desktop passes the files to open as paths on the command line.
QString documentPath(const QString &argument)
{
    return argument.isEmpty() ? QString() : QFileInfo(argument).absoluteFilePath();
}

// The files this start was given, as absolute paths in their order.
QStringList documentPaths(const App &app)
{
    QStringList paths;
    const QStringList arguments = app.arguments().mid(1);
    for (const QString &argument : arguments)
        if (const QString path = documentPath(argument); !path.isEmpty())
            paths.append(path);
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

} // namespace

std::optional<int> HandOver(App &app)
{
    const QString serverPath = RunningProgram::ServerPath(
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
        {qEnvironmentVariable("XDG_RUNTIME_DIR"), app.UserRuntimeFolder()});
    auto *program = new RunningProgram(&app);
    const RunningProgram::Start start = program->Begin(serverPath, documentPaths(app));
    if (start == RunningProgram::Start::Receiving) {
        program->Requested = [&app](const QStringList &documents) {
            if (documents.isEmpty())
                app.ShowFrontWindow();
            for (const QString &path : documents)
                app.RequestDocument(path);
        };
        // A start from then on becomes the program itself rather than hand its files to this one.
        QObject::connect(&app, &QCoreApplication::aboutToQuit, program, &RunningProgram::Stop);
        return std::nullopt;
    }
    delete program;
    switch (start) {
    case RunningProgram::Start::HandedOver:
        return 0;
    case RunningProgram::Start::TooLarge:
        std::fprintf(stderr, "Brenik OS Updater is running already, and the files named are too many to hand over "
                             "to it at once: open fewer at a time.\n");
        return 1;
    case RunningProgram::Start::NotAnswering:
        // Going on would make a second program on the same settings.
        std::fprintf(stderr, "Brenik OS Updater is running but not answering, so nothing was handed over to it: "
                             "try again once it answers.\n");
        return 1;
    default:
        return std::nullopt;   // alone: this start goes on without receiving requests
    }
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

int Exec(App &app)
{
    // Qt counts only visible windows for automatic quit, but the main window, built and not
    // yet shown, is open while the application opens: closing the splash window or a dialog
    // then must not end the program. Hold the loop until the main window is on the screen.
    auto mainWindowPending = std::make_shared<std::unique_ptr<QEventLoopLocker>>(std::make_unique<QEventLoopLocker>());

    const QStringList documents = documentPaths(app);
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
