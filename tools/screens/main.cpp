// Renders every window and dialog of the program into PNG files, so that a change to the look
// can be seen whole: screens <folder>. The windows are the program's own, filled as a user
// would see them; the message boxes are the real ones, caught while they are up.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QComboBox>
#include <cstdio>

#include "core/App.h"
#include "core/Startup.h"
#include "platform/Registry.h"
#include "ui/AboutWindow.h"
#include "ui/WinSplash.h"
#include "ui/winHelp.h"
#include "ui/winMain.h"
#include "ui/winPrefs.h"

namespace {

QDir gFolder;
int gFailures = 0;

void save(QWidget *window, const QString &name)
{
    QApplication::processEvents();
    const QString path = gFolder.filePath(name + QStringLiteral(".png"));
    if (window->grab().save(path, "PNG")) {
        std::printf("%s\n", qPrintable(QDir::toNativeSeparators(path)));
    } else {
        std::fprintf(stderr, "screens: could not write %s\n", qPrintable(path));
        ++gFailures;
    }
}

void closeAll()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows)
        if (window->isVisible())
            window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Runs show, which puts up a modal message box; once the box is up it is saved under name
// and answered with its accepting button.
template <class Show>
void catchBox(const QString &name, Show show)
{
    bool caught = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || caught)
            return;
        caught = true;
        save(box, name);
        for (QAbstractButton *button : box->buttons())
            if (box->buttonRole(button) == QMessageBox::AcceptRole) {
                button->click();
                return;
            }
        box->reject();
    });
    poll.start();
    show();
    if (!caught) {
        std::fprintf(stderr, "screens: no message box came up for %s\n", qPrintable(name));
        ++gFailures;
    }
}

QString writeFile(const QString &path, qint64 size)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(QByteArray(size, '\0'));
    return path;
}

void setPorts(App &app, const QStringList &paths)
{
    app.Ports.clear();
    app.PortNames.clear();
    app.PortPaths.clear();
    for (const QString &path : paths) {
        const QString name = QFileInfo(path).fileName();
        app.Ports.append({name, path});
        app.PortNames.append(name);
        app.PortPaths.append(path);
    }
}

// The main window that is open, in front.
winMain *frontMainWindow()
{
    winMain *window = winMain::instance();
    window->activateWindow();
    QApplication::processEvents();
    return window;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings and the desktop association go to a folder of their own, never the user's.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));

    App app(argc, argv);
    gFolder.setPath(app.arguments().value(1, QStringLiteral("screens")));
    if (!gFolder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "screens: cannot make %s\n", qPrintable(gFolder.path()));
        return 1;
    }

    MemoryRegistryHive registry;
    app.Registry = [&registry] { return &registry; };
    app.ShiftKeyDown = [] { return false; };
    // The splash's minimum time passes at once.
    double now = 0;
    app.NowMs = [&now] { return now; };
    app.SleepMs = [&now](int ms) { now += ms; };
    // A port that cannot be opened, so that no target answers; the loader is found beside a
    // program in the folder of its own.
    app.PortLister = [] { return QList<SerialPortDescription>{{QStringLiteral("ttyS0"), QStringLiteral("/nonexistent/ttyS0")}}; };
    const QString program = home.filePath(QStringLiteral("bin/BrenikOSUpdater"));
    QDir().mkpath(QFileInfo(program).absolutePath());
    writeFile(QFileInfo(program).absoluteDir().filePath(QStringLiteral("qlod.osx")), 0);
    app.ExecutablePath = [program] { return program; };

    Startup::Run(app);

    // The splash in its two layouts.
    {
        WinSplash splash;
        splash.Show(false);
        save(&splash, QStringLiteral("splash"));
        splash.Show(true);
        splash.UpdateProgress(QStringLiteral("Detecting Target: ttyS0..."), 50);
        save(&splash, QStringLiteral("splash-progress"));
        splash.close();
    }

    // The application's own opening, up to the question it asks when no target answered.
    catchBox(QStringLiteral("dialog-no-target"), [&app] { app.Event_Open(); });
    // Closing the windows one by one must not end the run.
    app.setQuitOnLastWindowClosed(false);
    if (app.QuitRequested()) {
        std::fprintf(stderr, "screens: the application's opening quit\n");
        return 1;
    }

    // Device paths as a user would see them.
    setPorts(app, {QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyUSB0")});
    app.OpenMainWindow();
    winMain *window = frontMainWindow();
    window->popPort->setFocus();
    save(window, QStringLiteral("main-no-target"));
    closeAll();

    setPorts(app, {QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/ttyUSB1")});
    app.TargetPort = 1;
    app.TargetVersion = QStringLiteral("Brenik OS 2.5 (build 114)");
    window = frontMainWindow();
    window->txtVersion->setFocus();
    save(window, QStringLiteral("main-target"));

    window->ReadFolderItem(writeFile(home.filePath(QStringLiteral("Brenik System 2.6.bsf")), 32768));
    window->txtFile->setFocus();
    save(window, QStringLiteral("main-file"));

    catchBox(QStringLiteral("warning"), [&] {
        window->ReadFolderItem(writeFile(home.filePath(QStringLiteral("short.bsf")), 100));
    });
    window->ReadFolderItem(home.filePath(QStringLiteral("Brenik System 2.6.bsf")));

    winPrefs::instance()->ShowSheet(window);
    save(winPrefs::instance(), QStringLiteral("preferences"));
    winPrefs::instance()->close();

    // Another window in front: the main window as it looks inactive.
    AboutWindow::instance()->Show(true);
    QApplication::processEvents();
    save(window, QStringLiteral("main-inactive"));
    save(AboutWindow::instance(), QStringLiteral("about"));
    AboutWindow::instance()->Show(false);
    save(AboutWindow::instance(), QStringLiteral("about-short"));
    AboutWindow::instance()->close();

    winHelp::instance()->Show();
    save(winHelp::instance(), QStringLiteral("help"));

    closeAll();
    return gFailures == 0 ? 0 : 1;
}
