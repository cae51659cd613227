// The help window: its size and the saved geometry, the field that fills it, the rendered
// help text, one window at a time, Close Window, and its geometry written at quit.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenuBar>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>
#include <cstdio>

#include "core/App.h"
#include "core/MenuBar1.h"
#include "core/Preferences.h"
#include "core/Startup.h"
#include "platform/Menus.h"
#include "platform/Registry.h"
#include "support/ScriptedDialogs.h"
#include "support/TextStyles.h"
#include "support/Windows.h"
#include "ui/winHelp.h"
#include "ui/winMain.h"

// Lets WindowSettings serve as a QTest data column and a QFETCH type in savedGeometry.
Q_DECLARE_METATYPE(WindowSettings)

namespace {

// When this variable is set, main runs the quit scenario instead of the tests; its value picks the
// Quit menu item or a quit from the program.
const char *kQuitVariable = "BRENIK_HELP_QUIT";
// This prefix marks the child's JSON report among whatever else the child prints on standard
// output.
const QString kReportMark = QStringLiteral("REPORT:");
// -1 in every field stands for no saved geometry. init() restores it before each test, so the
// window opens at its default 400 x 400.
const WindowSettings kNeverSaved{-1, -1, -1, -1};

// Shows the shared help window and waits until it is the active window.
winHelp *showHelp()
{
    winHelp *help = winHelp::instance();
    help->Show();
    TestWindows::WaitUntilActive(help, "help window");
    return help;
}

// The primary screen's usable area, which leaves out the space the platform reserves, such as
// panels.
QRect screenArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// Child side: a whole run of the program that is quit with the help window open (moved and
// resized), reporting the geometry it had and what the settings file then holds.
int runQuitScenario(int argc, char **argv)
{
    // Read before App is built. "menu" dispatches the Quit menu item; any other value calls
    // App::Quit(0).
    const QString how = qEnvironmentVariable(kQuitVariable);
    App app(argc, argv);
    ScriptedDialogs user;   // "Continue" when no target answers
    // The registry the app asks for is this in-memory hive.
    MemoryRegistryHive registry;
    app.Registry = [&registry] { return &registry; };
    // The only port offered points at a path that does not exist.
    app.PortLister = [] { return QList<SerialPortDescription>{{QStringLiteral("gone"), QStringLiteral("/nonexistent/brenik-gone")}}; };
    const QString folder = QDir::currentPath();
    // The executable path lies in the working folder, which is the temporary folder where the
    // parent wrote an empty qlod.osx.
    app.ExecutablePath = [folder] { return folder + QStringLiteral("/BrenikOSUpdater"); };
    // Sleeps return at once, so waits during startup take no time.
    app.SleepMs = [](int) {};

    QJsonArray helpGeometry;
    bool started = false;
    // Watches for the main window's Show event and then queues the scenario once, so it runs after
    // startup has shown the main window and the event loop is running.
    struct Watcher : QObject {
        std::function<void()> onMainShown;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Show && qobject_cast<winMain *>(watched) && onMainShown) {
                // Queued rather than called here, so the Show in progress finishes before the help
                // window opens and the quit begins.
                QMetaObject::invokeMethod(qApp, onMainShown, Qt::QueuedConnection);
                // Cleared so that later Show events of a main window do not run the scenario
                // again.
                onMainShown = nullptr;
            }
            // The filter never consumes the event.
            return false;
        }
    } watcher;
    watcher.onMainShown = [&] {
        started = true;
        winHelp *help = winHelp::instance();
        help->Show();
        // Moves the window 33, 44 in from the screen's corner and resizes it to 520 x 430, a size
        // the 400 x 400 default never has, so the stored values can only come from this step.
        help->setGeometry(QRect(screenArea().topLeft() + QPoint(33, 44), QSize(520, 430)));
        const WindowSettings g = Preferences::CreateWindowSettings(help);
        // Recorded in Top, Left, Width, Height order, the same order as the stored array, so the
        // parent can compare the two whole.
        helpGeometry = QJsonArray{g.Top, g.Left, g.Width, g.Height};
        if (how == QLatin1String("menu"))
            Menus::Dispatch(Menus::FindItem(QStringLiteral("FileQuit")));
        else
            App::instance()->Quit(0);
    };
    app.installEventFilter(&watcher);
    // A watchdog: if the run is still going after 30 seconds, the child exits at once with 91, so
    // the parent fails instead of hanging.
    QTimer::singleShot(30000, &app, [] {
        std::fprintf(stderr, "run did not end\n");
        std::_Exit(91);
    });

    Startup::Run(app);
    // Exec returns when the scenario's quit ends the event loop, so by then the quit has run its
    // course, writing the settings file included.
    const int exitCode = Startup::Exec(app, {});

    // A fresh Preferences reads back the file that the run wrote in the working folder, so the
    // check covers what was written rather than what is in memory.
    Preferences stored;
    stored.Filename = QStringLiteral("BrenikOSUpdater_Prefs.plist");
    QJsonObject report{{"started", started}, {"geometry", helpGeometry}, {"read", stored.ReadFile()}};
    const WindowSettings s = stored.GetWin(QStringLiteral("Pref_WinHelp"));
    report.insert("stored", QJsonArray{s.Top, s.Left, s.Width, s.Height});
    report.insert("keys", QJsonArray::fromStringList(stored.Keys()));
    // One compact JSON line after the mark; the parent keeps the last such line it finds.
    std::printf("%s%s\n", qPrintable(kReportMark), QJsonDocument(report).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
    // The program's own exit code goes back to the parent, which expects 0.
    return exitCode;
}

} // namespace

class TestHelp : public QObject
{
    Q_OBJECT

    App *app() { return App::instance(); }

private slots:
    // The windows' menu bars draw on this bar, so it is installed before any window is shown.
    void initTestCase() { Menus::SetApplicationMenuBar(MenuBar1::instance()); }
    // Each test starts as if no geometry had ever been saved.
    void init() { app()->Pref_WinHelp = kNeverSaved; }
    void cleanup() { TestWindows::CloseAll(); }

    void window()
    {
        winHelp *help = showHelp();
        QCOMPARE(help->windowTitle(), QStringLiteral("Help"));
        QVERIFY(help->windowFlags() & Qt::WindowCloseButtonHint);
        QVERIFY(help->windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(!(help->windowFlags() & Qt::WindowMaximizeButtonHint));
        // The window can be resized from 64 x 64 up to 32000 x 32000.
        QCOMPARE(help->minimumSize(), QSize(64, 64));
        QCOMPARE(help->maximumSize(), QSize(32000, 32000));
        QVERIFY(help->WindowMenuBar() && help->WindowMenuBar()->isVisible());
        QCOMPARE(help->WindowMenuBar()->actions().size(), 4);

        // Never saved: 400 x 400 below the menu bar, the field one pixel beyond each edge.
        QCOMPARE(help->Content()->size(), QSize(400, 400));
        QCOMPARE(help->width(), 400);
        // The field sits one pixel beyond each edge of the content: 400 + 2 = 402 wide and high,
        // starting at -1, -1.
        QCOMPARE(help->HelpField->geometry(), QRect(-1, -1, 402, 402));
        QVERIFY(help->HelpField->isReadOnly());
        QCOMPARE(help->HelpField->font().pixelSize(), 12);
        QCOMPARE(help->HelpField->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QVERIFY(help->HelpField->verticalScrollBar()->isVisible());
        QCOMPARE(help->HelpField->palette().color(QPalette::Base), QColor(Qt::white));
    }

    // The rendered help text: the bold title at 14, the bold headings, the plain list.
    void text()
    {
        QTextEdit *field = showHelp()->HelpField;
        QCOMPARE(field->toPlainText(),
                 QStringLiteral("Brenik OS Updater - Help\n\nContents\n- Overview\n- Usage\n\n\n\nOverview\n\n\nUsage"));
        QCOMPARE(styleOf(*field, QStringLiteral("Brenik")), boldAt(0, 14));
        QCOMPARE(styleOf(*field, QStringLiteral("Help")), boldAt(0, 14));
        QCOMPARE(styleOf(*field, QStringLiteral("Help"), 3), boldAt(3, 14));
        QCOMPARE(styleOf(*field, QStringLiteral("Contents")), boldAt(0));
        QCOMPARE(styleOf(*field, QStringLiteral("- Overview")), plainAt(0));
        QCOMPARE(styleOf(*field, QStringLiteral("- Usage"), 6), plainAt(6));
        // Searching with the newline in front finds the heading line, not the "- Overview" list
        // item.
        QCOMPARE(styleOf(*field, QStringLiteral("\nOverview"), 1), boldAt(1));
        QCOMPARE(styleOf(*field, QStringLiteral("\nUsage"), 5), boldAt(5));
        QCOMPARE(field->verticalScrollBar()->value(), 0);
        QVERIFY(!field->textCursor().hasSelection());
    }

    // A saved geometry is applied when the window opens, within the screens and the limits.
    void savedGeometry_data()
    {
        // The rows are built from the primary screen, so their positions fall on that screen.
        const QRect screen = screenArea();
        QTest::addColumn<WindowSettings>("saved");
        QTest::addColumn<bool>("movedThere");
        QTest::addColumn<QSize>("size");
        QTest::newRow("on the screen") << WindowSettings{screen.top() + 50, screen.left() + 40, 600, 500} << true
                                       << QSize(600, 500);
        // -4000, -4000 lies off every screen, so the window keeps its default place but still
        // takes the saved size.
        QTest::newRow("corner on no screen") << WindowSettings{-4000, -4000, 600, 500} << false << QSize(600, 500);
        // The width of 20 is below the limit and comes out as 400, while the height of 300 is
        // kept.
        QTest::newRow("width below the limit") << WindowSettings{screen.top() + 5, screen.left() + 5, 20, 300} << true
                                               << QSize(400, 300);
        // A size larger than the screen is cut down to the screen's usable size.
        QTest::newRow("larger than the screen")
            << WindowSettings{screen.top() + 5, screen.left() + 5, 32000, 32000} << true << screen.size();
    }
    void savedGeometry()
    {
        QFETCH(WindowSettings, saved);
        QFETCH(bool, movedThere);
        QFETCH(QSize, size);
        // Notes where a window with no saved geometry appears, for the row whose corner is on no
        // screen.
        const QPoint defaultPlace = showHelp()->geometry().topLeft();
        TestWindows::CloseAll();

        app()->Pref_WinHelp = saved;
        winHelp *help = showHelp();
        QCOMPARE(help->geometry().topLeft(), movedThere ? QPoint(saved.Left, saved.Top) : defaultPlace);
        // Only the width is compared when the saved height is below the 64-pixel minimum.
        if (saved.Height >= 64)
            QCOMPARE(help->size(), size);
        else
            QCOMPARE(help->width(), size.width());
    }

    // Resized and moved, closed, shown again: the same size and place, the field following.
    void geometryKeptAcrossOpenings()
    {
        winHelp *help = showHelp();
        const QRect placed(screenArea().topLeft() + QPoint(70, 60), QSize(600, 500));
        help->setGeometry(placed);
        // The field follows the resize and stays one pixel beyond each edge.
        QCOMPARE(help->HelpField->geometry(), QRect(QPoint(-1, -1), help->Content()->size() + QSize(2, 2)));
        help->close();
        // The close deletes the window later; flushing the deferred deletes runs that deletion
        // now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The saved geometry holds the place and size the window had before it closed.
        QCOMPARE(app()->Pref_WinHelp, (WindowSettings{placed.top(), placed.left(), 600, 500}));

        winHelp *again = showHelp();
        // A new window object, built after the old one was deleted.
        QVERIFY(again != help);
        QCOMPARE(again->geometry(), placed);
        QCOMPARE(again->Content()->width(), 600);
        QCOMPARE(again->HelpField->geometry(), QRect(QPoint(-1, -1), again->Content()->size() + QSize(2, 2)));
        // The content grows with the 500-pixel window, past the 400 default.
        QVERIFY(again->Content()->height() > 400);
    }

    // Two Help commands leave one window; the text is not filled again.
    void oneWindow()
    {
        winHelp *first = showHelp();
        first->HelpField->verticalScrollBar()->setValue(first->HelpField->verticalScrollBar()->maximum());
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        // Noted after the window lost focus, so a refill on the second Show would show up as a
        // reset scroll.
        const int scrolled = first->HelpField->verticalScrollBar()->value();
        QCOMPARE(showHelp(), first);
        QCOMPARE(TestWindows::Visible<winHelp>().size(), 1);
        QCOMPARE(QApplication::activeWindow(), first);
        QCOMPARE(first->HelpField->verticalScrollBar()->value(), scrolled);
    }

    // Close Window with the help window in front closes it alone and keeps its geometry.
    void closeWindow()
    {
        QWidget other;
        other.show();
        winHelp *help = showHelp();
        // A size that no other step saves, so the compare proves that the close stored it.
        help->resize(450, 420);
        const WindowSettings expected = Preferences::CreateWindowSettings(help);
        QPointer<winHelp> guard(help);
        QVERIFY(Menus::Dispatch(MenuBar1::instance()->FindItem(QStringLiteral("FileCloseWindow"))));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!guard);
        QVERIFY(other.isVisible());
        // Close Window stores the same settings that Preferences computes from the window.
        QCOMPARE(app()->Pref_WinHelp, expected);
    }

    // Quitting with the help window open writes its geometry under "Pref_WinHelp".
    void quitWithHelpOpen_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Quit item") << "menu";
        QTest::newRow("quit from the program") << "exit";
    }
    void quitWithHelpOpen()
    {
        QFETCH(QString, how);
        // Each run gets its own folder for the working directory, the settings and the data.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // An empty qlod.osx in the working folder, beside the executable path the child reports.
        QFile loader(dir.filePath(QStringLiteral("qlod.osx")));
        QVERIFY(loader.open(QIODevice::WriteOnly));
        loader.close();

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kQuitVariable), how);
        // The XDG folders point into the temporary folder, so the child writes no real user
        // settings.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        // The child draws offscreen and needs no display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        child.setWorkingDirectory(dir.path());
        // Reruns this same test binary; the variable set above makes main take the scenario
        // branch.
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        // Waits up to 60 seconds, longer than the child's own 30-second watchdog.
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);

        QJsonObject report;
        // Scans standard output for the marked line and ignores any other output.
        const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'));
        for (const QString &line : lines)
            if (line.startsWith(kReportMark))
                report = QJsonDocument::fromJson(line.mid(kReportMark.size()).toUtf8()).object();
        // On failure, standard error is shown, for instance the watchdog's "run did not end".
        QVERIFY2(report.value("started").toBool(), child.readAllStandardError().constData());
        QVERIFY(report.value("read").toBool());
        const QJsonArray geometry = report.value("geometry").toArray();
        QCOMPARE(geometry.at(2).toInt(), 520);
        QCOMPARE(geometry.at(3).toInt(), 430);
        // The stored geometry must equal what the window had just before the quit.
        QCOMPARE(report.value("stored").toArray(), geometry);
        // Each of the four per-field keys must be present in the settings file.
        for (const char *suffix : {"_Left", "_Top", "_Width", "_Heigth"})
            QVERIFY(report.value("keys").toArray().contains(QStringLiteral("Pref_WinHelp") + QLatin1String(suffix)));
    }
};

int main(int argc, char **argv)
{
    // The child process takes this branch and never reaches the tests.
    if (qEnvironmentVariableIsSet(kQuitVariable))
        return runQuitScenario(argc, argv);
    // Test mode sends standard paths to test locations, so the tests leave the user's settings
    // untouched.
    QStandardPaths::setTestModeEnabled(true);
    // One App serves all the tests; the tests reach it through App::instance().
    App app(argc, argv);
    TestHelp test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_help.moc"
