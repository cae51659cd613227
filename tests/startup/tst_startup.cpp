// Start-up end to end. Each case runs the whole program flow (start-up sequence, event loop,
// end of the run) in a child process of this test, so that every case starts from a fresh
// application object and the exit code is the process's own. The child gets its serial
// ports from pseudo-terminal targets, its answers from a scripted user, and reports what
// happened as JSON.
#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLocalSocket>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QSocketNotifier>
#include <QTimer>
#include <QComboBox>
#include <QDirIterator>
#include <QSysInfo>
#include <QtTest>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "support/PtyTarget.h"
#include "support/ScriptedDialogs.h"
#include "support/TestFiles.h"
#include "support/Unprivileged.h"
#include "support/Windows.h"
#include "core/App.h"
#include "core/Preferences.h"
#include "core/RunningProgram.h"
#include "core/Startup.h"
#include "link/Packet.h"
#include "link/Port.h"
#include "platform/Menus.h"
#include "platform/Registry.h"
#include "ui/WinSplash.h"
#include "ui/winHelp.h"
#include "ui/winMain.h"

namespace {

const char *kScenarioVariable = "BRENIK_STARTUP_SCENARIO";
const QString kPrefsFile = QStringLiteral("BrenikOSUpdater_Prefs.plist");
const QString kReportMark = QStringLiteral("REPORT:");
// The stored detection time-out of a run in which some target answers.
const int kAnswerTimeoutMs = 3000;

// ---------------------------------------------------------------------------------------
// Child side: one run of the program.

QJsonArray toJson(const QStringList &list)
{
    QJsonArray array;
    for (const QString &s : list)
        array.append(s);
    return array;
}

// A line that tells the test, while the program runs, what has just happened.
void tell(const char *event, QJsonObject data = {})
{
    data.insert("event", QString::fromLatin1(event));
    std::printf("EVENT %s %s\n", event, QJsonDocument(data).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

// The program's windows as the test may ask about them: which is active, which minimised,
// and the file that the main window has accepted.
QJsonObject windowState()
{
    QJsonArray minimised;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows)
        if (window->isVisible() && window->isMinimized())
            minimised.append(QString::fromLatin1(window->metaObject()->className()));
    const QWidget *active = QApplication::activeWindow();
    const QWidget *focus = QApplication::focusWidget();
    const QList<winMain *> main = TestWindows::Visible<winMain>();
    return QJsonObject{{"active", active ? QString::fromLatin1(active->metaObject()->className()) : QString()},
                       {"focus", focus ? focus->objectName() : QString()},
                       {"minimised", minimised},
                       {"systemFile", main.isEmpty() ? QJsonValue() : QJsonValue(main.first()->SystemFile)},
                       {"timeout", App::instance()->Pref_DetectionTimeout}};
}

// The scripted user, noting what the splash showed whenever a dialog comes up.
class RecordingUser : public ScriptedDialogs
{
public:
    QJsonArray boxesSeen;

    int msgBox(const Dialogs::MessageBoxRequest &request) override
    {
        QJsonObject box{{"text", request.text}, {"title", request.title}, {"code", request.code}};
        box.insert("splash", splashState());
        box.insert("mainShown", mainShown());
        boxesSeen.append(box);
        return ScriptedDialogs::msgBox(request);
    }

    static QJsonValue splashState()
    {
        const QList<WinSplash *> shown = TestWindows::Visible<WinSplash>();
        if (shown.isEmpty())
            return QJsonValue();
        const WinSplash *splash = shown.first();
        return QJsonObject{{"activity", splash->StatActivity->text()},
                           {"activityVisible", splash->StatActivity->isVisible()},
                           {"max", splash->pProgress->maximum()},
                           {"value", splash->pProgress->value()}};
    }

    static bool mainShown() { return !TestWindows::Visible<winMain>().isEmpty(); }
};

// The detection's port, noting what is asked of the line: a pty has no modem lines, so the
// DTR level and keep-DTR-on-close can only be seen as requests. A pty drains at once, so the
// devices that never drain are played here.
class RecordingPort : public Port
{
public:
    RecordingPort(QObject *parent, QJsonArray *log) : Port(parent), mLog(log) {}

    // Device paths whose output never leaves, as with a device whose firmware stopped reading.
    static inline QStringList neverDrain;

    void setDTR(bool high) override
    {
        mLog->append(high ? QStringLiteral("DTR high") : QStringLiteral("DTR low"));
        Port::setDTR(high);
    }
    bool open(OpenMode mode) override
    {
        mLog->append(QStringLiteral("open: ") + lineState());
        return Port::open(mode);
    }
    void close() override
    {
        mLog->append(QStringLiteral("close: ") + lineState());
        Port::close();
    }

protected:
    bool OutputPending() override
    {
        // Qt names the port without its /dev/ folder.
        if (!neverDrain.contains(QStringLiteral("/dev/") + portName()))
            return Port::OutputPending();
        if (!mUndrainedFor.isValid())
            mUndrainedFor.start();
        if (mUndrainedFor.elapsed() < 10000)
            return true;
        // Far past the send's bound: the run goes on, noted, rather than hang.
        mLog->append(QStringLiteral("still waiting for the line after 10 s"));
        mUndrainedFor.invalidate();
        return false;
    }
    void DiscardOutput() override
    {
        mLog->append(QStringLiteral("output discarded"));
        Port::DiscardOutput();
    }

private:
    QString lineState() const
    {
        static const char *levels[] = {"unset", "low", "high"};
        return QStringLiteral("keep %1, DTR %2")
            .arg(keepDTROnClose() ? QStringLiteral("on") : QStringLiteral("off"))
            .arg(QLatin1String(levels[requestedDTR() + 1]));
    }

    QJsonArray *mLog;
    QElapsedTimer mUndrainedFor;
};

// Watches the splash's repaints, the main window's showing and the real dialogs.
class Observer : public QObject
{
public:
    QJsonArray progress;
    QJsonObject mainWindow{{"shown", false}};
    QString fileOpenToPost;
    bool clickContinue = false;
    bool closeMain = true;
    bool tellEvents = false;   // the program keeps running and tells the test what happens
    QList<QPointer<winMain>> mainWindowsShown;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            auto *bar = qobject_cast<QProgressBar *>(watched);
            auto *splash = bar ? qobject_cast<WinSplash *>(bar->window()) : nullptr;
            if (splash) {
                if (tellEvents && progress.isEmpty())
                    tell("splash");
                const QJsonArray entry{splash->StatActivity->text(), bar->maximum(), bar->value()};
                if (progress.isEmpty() || progress.last().toArray() != entry)
                    progress.append(entry);
                if (!fileOpenToPost.isEmpty()) {
                    // A request from the desktop while the application is still opening.
                    QCoreApplication::postEvent(qApp, new QFileOpenEvent(fileOpenToPost));
                    fileOpenToPost.clear();
                }
            }
        } else if (event->type() == QEvent::Show) {
            if (auto *window = qobject_cast<winMain *>(watched); window && !mainWindowsShown.contains(window)) {
                mainWindowsShown.append(window);
                if (tellEvents)
                    tell("main-shown", QJsonObject{{"count", int(mainWindowsShown.size())}});
            }
            if (auto *window = qobject_cast<winMain *>(watched); window && !mainWindow.value("shown").toBool())
                noteMainWindow(window);
            if (auto *box = qobject_cast<QMessageBox *>(watched); box && tellEvents)
                tell("box-shown");
            if (auto *box = qobject_cast<QMessageBox *>(watched); box && clickContinue)
                QTimer::singleShot(200, box, [box] {
                    const auto buttons = box->buttons();
                    for (QAbstractButton *button : buttons)
                        if (button->text() == QLatin1String("Continue"))
                            button->click();
                });
        }
        return false;
    }

private:
    void noteMainWindow(winMain *window)
    {
        App *app = App::instance();
        QStringList rows;
        for (int i = 0; i < window->popPort->count(); ++i)
            rows << window->popPort->itemText(i);
        mainWindow = QJsonObject{
            {"shown", true},
            {"version", window->txtVersion->toPlainText()},
            {"rows", toJson(rows)},
            {"current", window->popPort->currentIndex()},
            {"targetPort", app->TargetPort},
            {"portsKnown", int(app->Ports.size())},
        };
        // Closed a moment later: a program that had already decided to quit would be gone.
        if (closeMain)
            QTimer::singleShot(50, window, [this, window] {
                mainWindow.insert("systemFile", window->SystemFile);
                mainWindow.insert("fileField", window->txtFile->toPlainText());
                mainWindow.insert("closedByUser", true);
                window->close();
            });
    }
};

int runScenario(int argc, char **argv)
{
    const QJsonObject scenario = QJsonDocument::fromJson(qgetenv(kScenarioVariable)).object();

    std::vector<std::unique_ptr<PtyTarget>> targets;
    QList<SerialPortDescription> ports;
    std::vector<int> holders;   // descriptors of "another program" holding a port
    bool anyReply = false;
    for (const QJsonValue &value : scenario.value("ports").toArray()) {
        const QJsonObject description = value.toObject();
        const QString kind = description.value("kind").toString();
        const QString name = description.value("name").toString();
        if (kind == QLatin1String("missing")) {
            targets.push_back(nullptr);
            ports.append({name, QStringLiteral("/nonexistent/brenik-") + name});
            continue;
        }
        auto target = std::make_unique<PtyTarget>();
        if (!target->isValid())
            return 90;
        if (kind == QLatin1String("reply")) {
            anyReply = true;
            target->enqueue(PtyTarget::Raw(
                PtyTarget::Frame(Packet::ACK_SUCCESS, description.value("text").toString().toLatin1()),
                description.value("delayMs").toInt()));
        } else if (kind == QLatin1String("busy")) {
            target->enqueue(PtyTarget::Busy());
        } else if (kind == QLatin1String("half")) {
            // A frame cut short.
            target->enqueue(PtyTarget::Raw(QByteArray::fromHex("1F04FF"), description.value("delayMs").toInt()));
        } else if (kind == QLatin1String("undrained")) {
            RecordingPort::neverDrain.append(target->devicePath());
        }
        target->setHupcl(true);
        if (kind == QLatin1String("held")) {
            const int fd = ::open(QFile::encodeName(target->devicePath()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            if (fd < 0 || ::ioctl(fd, TIOCEXCL) != 0)
                return 92;
            holders.push_back(fd);
        }
        ports.append({name, target->devicePath()});
        targets.push_back(std::move(target));
    }

    // Files the run's documents name, in its working folder.
    for (const QJsonValue &value : scenario.value("files").toArray()) {
        QFile file(value.toObject().value("name").toString());
        if (!file.open(QIODevice::WriteOnly) || !file.resize(value.toObject().value("size").toInt()))
            return 92;
    }

    // Never the machine's own runtime folder: each desk names its own, or none.
    const QStringList runtimeFolders{qEnvironmentVariable("XDG_RUNTIME_DIR"), scenario.value("userRuntimeFolder").toString()};
    Startup::Arrival arrival = Startup::HandOver(argc, argv, runtimeFolders);

    // A start that is to join a running program writes nothing of its own, and one that did
    // not hand over ends at once, so that the test sees it.
    const bool joining = scenario.value("joining").toBool();
    if (arrival.exitCode || joining) {
        std::printf("%s%s\n", qPrintable(kReportMark),
                    QJsonDocument(QJsonObject{{"handedOver", arrival.exitCode.has_value()}}).toJson(QJsonDocument::Compact).constData());
        std::fflush(stdout);
        return arrival.exitCode ? *arrival.exitCode : 93;
    }
    const std::unique_ptr<App> application = Startup::OpenApplication(argc, argv);
    App &app = *application;
    Startup::Receive(app, arrival);

    // A first start finds no settings file.
    if (!scenario.value("firstStart").toBool()) {
        // Settings as an earlier run left them. Where a target must answer, the detection
        // time-out is far longer than any answer takes, so that a loaded machine, which may
        // leave a target's thread unscheduled for a while, cannot turn an answer into silence.
        // Without such a target the time-out cannot change the outcome and is kept short.
        Preferences store;
        store.Filename = kPrefsFile;
        store.Put(QStringLiteral("Pref_DetectionTimeout"),
                  qint32(scenario.value("timeout").toInt(anyReply ? kAnswerTimeoutMs : 100)));
        if (scenario.contains("prefPort"))
            store.Put(QStringLiteral("Pref_Port"), qint32(scenario.value("prefPort").toInt()));
        store.WriteFile();
    }

    // The offscreen platform says so whenever a window is raised; a desktop's does not.
    static const QtMessageHandler platformHandler = qInstallMessageHandler(nullptr);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &message) {
        if (!message.startsWith(QLatin1String("This plugin does not support raise()")))
            platformHandler(type, context, message);
    });

    std::unique_ptr<RecordingUser> user;
    if (!scenario.value("realDialogs").toBool()) {
        user = std::make_unique<RecordingUser>();
        if (scenario.value("answer").toString() == QLatin1String("quit"))
            user->dialogAnswers.enqueue(Dialogs::Pressed::Cancel);
    }

    // The desktop's own association where the scenario asks for it, else a hive in memory.
    MemoryRegistryHive registry;
    if (!scenario.value("desktopRegistry").toBool())
        app.Registry = [&registry] { return &registry; };
    app.PortLister = [ports] { return ports; };
    QJsonArray line;
    app.NewPort = [&line](QObject *parent) { return new RecordingPort(parent, &line); };
    const QString appFolder = scenario.value("appFolder").toString();
    app.ExecutablePath = [appFolder] {
        return appFolder.isEmpty() ? QString() : appFolder + QStringLiteral("/BrenikOSUpdater");
    };
    QJsonArray sleeps;
    app.SleepMs = [&sleeps](int ms) { sleeps.append(ms); };
    const QJsonArray clock = scenario.value("clock").toArray();
    if (!clock.isEmpty()) {
        auto calls = std::make_shared<int>(0);
        app.NowMs = [clock, calls] { return clock.at(qMin((*calls)++, int(clock.size()) - 1)).toDouble(); };
    }

    Observer observer;
    observer.fileOpenToPost = scenario.value("fileOpen").toString();
    observer.clickContinue = scenario.value("realDialogs").toBool() && !scenario.value("stayOpen").toBool();
    app.installEventFilter(&observer);

    // A program that stays open: it tells the test what happens and takes its commands, one
    // line each on standard input, answering each with "done".
    QJsonArray requestsReceived;
    std::unique_ptr<QSocketNotifier> commands;
    if (scenario.value("stayOpen").toBool()) {
        observer.closeMain = false;
        observer.tellEvents = true;
        if (auto *program = app.findChild<RunningProgram *>()) {
            program->Requested = [handle = program->Requested, &requestsReceived, &app](const QStringList &documents) {
                requestsReceived.append(toJson(documents));
                const bool opened = app.HasOpened();
                handle(documents);
                QJsonObject state = windowState();
                state.insert("documents", toJson(documents));
                state.insert("opened", opened);
                tell("request", state);
            };
            tell("listening", QJsonObject{{"path", program->Path()}});
        }
        // Held in its quitting, once it has stopped listening, until the test says "go".
        if (scenario.value("lingerOnQuit").toBool())
            QObject::connect(&app, &QCoreApplication::aboutToQuit, [] {
                tell("quitting");
                char c = 0;
                while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n') {
                }
            });
        commands = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(commands.get(), &QSocketNotifier::activated, [notifier = commands.get()] {
            char buffer[256];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0) {
                notifier->setEnabled(false);
                return;
            }
            for (const QByteArray &command : QByteArray(buffer, int(n)).split('\n')) {
                const QList<winMain *> main = TestWindows::Visible<winMain>();
                const QList<winHelp *> help = TestWindows::Visible<winHelp>();
                QWidget *modal = QApplication::activeModalWidget();
                if (command == "help") {
                    App::instance()->HelpHelp_Action();
                } else if (command == "about") {
                    App::instance()->AppleAbout_Action();
                } else if (command == "preferences-sheet") {
                    if (!main.isEmpty())
                        main.first()->FilePreferences_Action();
                } else if (command == "close-main") {
                    if (!main.isEmpty())
                        main.first()->close();
                } else if (command == "close-help") {
                    if (!help.isEmpty())
                        help.first()->close();
                } else if (command == "minimise-main") {
                    if (!main.isEmpty())
                        main.first()->showMinimized();
                } else if (command == "minimise-help") {
                    if (!help.isEmpty())
                        help.first()->showMinimized();
                } else if (command == "minimise-box") {
                    if (modal)
                        modal->showMinimized();
                } else if (command == "continue") {
                    const QList<QAbstractButton *> buttons =
                        modal ? modal->findChildren<QAbstractButton *>() : QList<QAbstractButton *>();
                    for (QAbstractButton *button : buttons)
                        if (button->text() == QLatin1String("Continue"))
                            button->click();
                } else if (command == "type-250") {
                    // As the user's keys go: to the focus of the window in front.
                    if (QWidget *keys = QApplication::focusWidget()) {
                        QTest::keyClick(keys, Qt::Key_A, Qt::ControlModifier);
                        QTest::keyClicks(keys, QStringLiteral("250"));
                        QTest::keyClick(keys, Qt::Key_Return);
                    }
                } else if (command == "spare-few-descriptors") {
                    // As when something swamps the program with connections.
                    const int open = int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
                    rlimit limit{};
                    ::getrlimit(RLIMIT_NOFILE, &limit);
                    limit.rlim_cur = rlim_t(open + 8);
                    ::setrlimit(RLIMIT_NOFILE, &limit);
                } else if (command == "quit") {
                    QCoreApplication::quit();
                } else if (command != "state") {
                    continue;
                }
                QJsonObject state = windowState();
                state.insert("command", QString::fromLatin1(command));
                tell("done", state);
            }
        });
    }

    // A run that hangs ends here rather than in the test's time-out.
    QTimer::singleShot(30000, &app, [] {
        std::fprintf(stderr, "scenario did not end\n");
        std::_Exit(91);
    });

    Startup::Run(app);
    const int exitCode = Startup::Exec(app, arrival.documents);

    QJsonArray requests, hupcl;
    for (const auto &target : targets) {
        requests.append(target ? int(target->requests().size()) : -1);
        hupcl.append(target ? target->hupcl() : false);
    }
    QJsonObject report{
        {"progress", observer.progress},
        {"boxes", user ? user->boxesSeen : QJsonArray()},
        {"sleeps", sleeps},
        {"targetPort", app.TargetPort},
        {"targetVersion", app.TargetVersion},
        {"qlodPath", app.qlodPath},
        {"portPaths", toJson(app.PortPaths)},
        {"portNames", toJson(app.PortNames)},
        {"requests", requests},
        {"hupcl", hupcl},
        {"main", observer.mainWindow},
        {"line", line},
        {"registered", registry.hasKey(QStringLiteral("HKEY_CLASSES_ROOT\\.bsf"))},
        {"requestsReceived", requestsReceived},
        {"mainWindows", int(observer.mainWindowsShown.size())},
        {"listening", app.findChild<RunningProgram *>() != nullptr},
    };
    for (const int fd : holders) {
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
    }
    if (MenuItem *about = AppleAbout())
        report.insert("aboutCaption", about->Caption());
    QJsonArray dialogs;
    if (user)
        for (const Dialogs::MessageDialogRequest &d : user->dialogs)
            dialogs.append(QJsonObject{{"title", d.title},
                                       {"icon", int(d.icon)},
                                       {"message", d.message},
                                       {"explanation", d.explanation},
                                       {"action", d.action.visible ? d.action.caption : QString()},
                                       {"alternate", d.alternate.visible ? d.alternate.caption : QString()},
                                       {"cancel", d.cancel.visible ? d.cancel.caption : QString()}});
    report.insert("dialogs", dialogs);

    Preferences stored;
    stored.Filename = kPrefsFile;
    if (stored.ReadFile()) {
        report.insert("storedPort", stored.Get(QStringLiteral("Pref_Port"), qint32(-999)).ToInt32());
        const WindowSettings win = stored.GetWin(QStringLiteral("Pref_WinMain"));
        report.insert("storedWinMain", QJsonArray{win.Left, win.Top, win.Width, win.Height});
    }

    std::printf("%s%s\n", qPrintable(kReportMark), QJsonDocument(report).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
    return exitCode;
}

// ---------------------------------------------------------------------------------------
// Test side.

struct Outcome {
    int exitCode = -1;
    QJsonObject report;
    QString errors;
};

QJsonObject port(const QString &name, const QString &kind, const QString &text = QString(), int delayMs = 0)
{
    QJsonObject p{{"name", name}, {"kind", kind}};
    if (kind == QLatin1String("reply"))
        p.insert("text", text);
    p.insert("delayMs", delayMs);
    return p;
}

QJsonArray progressEntry(const QString &text, int max, int value)
{
    return QJsonArray{text, max, value};
}

const QString kWarningTitle = QStringLiteral("Brenik OS Updater - Warning");

// A run that ended with exit code 0 after showing exactly one warning with this text.
QJsonObject soleWarning(const QJsonObject &report, int exitCode, const QString &text)
{
    [&] {
        QCOMPARE(exitCode, 0);
        const QJsonArray boxes = report.value("boxes").toArray();
        QCOMPARE(boxes.size(), 1);
        const QJsonObject box = boxes.at(0).toObject();
        QCOMPARE(box.value("title").toString(), kWarningTitle);
        QCOMPARE(box.value("code").toInt(), 48);
        QCOMPARE(box.value("text").toString(), text);
    }();
    return report.value("boxes").toArray().at(0).toObject();
}

// Waits for the end of a start and takes its report; earlierOutput: what it printed and
// the test has already read.
Outcome finishStart(QProcess &child, const QByteArray &earlierOutput = QByteArray())
{
    Outcome outcome;
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
    }
    outcome.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    outcome.errors = QString::fromLocal8Bit(child.readAllStandardError());
    const QStringList lines = QString::fromUtf8(earlierOutput + child.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString &line : lines)
        if (line.startsWith(kReportMark))
            outcome.report = QJsonDocument::fromJson(line.mid(kReportMark.size()).toUtf8()).object();
    return outcome;
}

// A start of the program that goes on running (scenario "stayOpen") while the test drives it
// through its standard input and follows what it tells.
class RunningStart
{
public:
    QProcess process;

    // The data of the next line that tells `event`, after the last one taken; lines of other
    // events are passed over. Empty when none comes within the wait: a line always holds the
    // event's name.
    QJsonObject next(const char *event, int waitMs = 30000)
    {
        const QByteArray mark = QByteArray("EVENT ") + event + ' ';
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            const qsizetype lineEnd = mOutput.indexOf('\n', mRead);
            if (lineEnd >= 0) {
                const QByteArray line = mOutput.mid(mRead, lineEnd - mRead);
                mRead = lineEnd + 1;
                if (line.startsWith(mark))
                    return QJsonDocument::fromJson(line.mid(mark.size())).object();
                continue;
            }
            const qint64 left = waitMs - waited.elapsed();
            if (left <= 0 || process.state() == QProcess::NotRunning)
                return QJsonObject();
            process.waitForReadyRead(int(qMin<qint64>(left, 1000)));
            mOutput += process.readAllStandardOutput();
        }
    }

    // Runs one command of the program and returns the state of its windows afterwards.
    QJsonObject command(const QByteArray &name)
    {
        process.write(name + '\n');
        return next("done");
    }

    // Waits for the start's end and takes its report.
    Outcome finish() { return finishStart(process, mOutput); }

    // The program's state once `field` reads `value`: activation and focus reach the program
    // through its event loop, a little after the command that asks for them. The last state
    // seen when they do not within a few seconds.
    QJsonObject stateWhen(const char *field, const QString &value)
    {
        QJsonObject state = command("state");
        for (int i = 0; i < 100 && state.value(QLatin1String(field)).toString() != value; ++i) {
            QTest::qWait(30);
            state = command("state");
        }
        return state;
    }
    QString settled(const char *field, const QString &value)
    {
        return stateWhen(field, value).value(QLatin1String(field)).toString();
    }

    // Quits the program and takes its report.
    Outcome end()
    {
        command("quit");
        return finish();
    }

private:
    QByteArray mOutput;
    qsizetype mRead = 0;
};

sockaddr_un addressOf(const QString &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    if (encoded.size() < qsizetype(sizeof address.sun_path))
        std::memcpy(address.sun_path, encoded.constData(), encoded.size());
    return address;
}

// A socket of the test's own at path, bound and listening with the given queue; -1 when it
// cannot be made.
int listenAt(const QString &path, int backlog)
{
    const sockaddr_un address = addressOf(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, backlog) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A program's socket as a program lays it out: in a private folder of its own under base, with
// the place's link naming it; listening with the given queue, or only bound when it is
// negative. Its descriptor; -1 when it cannot be made.
int fakeProgramAt(const QString &place, const QString &base, int backlog)
{
    QByteArray folder = QFile::encodeName(base + QStringLiteral("/BrenikOSUpdater-XXXXXX"));
    if (!::mkdtemp(folder.data()))
        return -1;
    const QString socket = QFile::decodeName(folder) + QStringLiteral("/s");
    const sockaddr_un address = addressOf(socket);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
        || (backlog >= 0 && ::listen(fd, backlog) != 0) || !QFile::link(socket, place)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What a folder holds, hidden files too.
QStringList entriesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden);
}

// A connection to path, which the caller closes; -1 with errno set when none is made.
int openConnection(const QString &path)
{
    const sockaddr_un address = addressOf(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
        return fd;
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
}

// 0 when a connection to path is made (and closed again), else the system's reason.
int connectTo(const QString &path)
{
    const int fd = openConnection(path);
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

// The lock that starts take turns on, held by the test (shared or exclusive) while it lives.
class HeldLock
{
public:
    HeldLock(const QString &serverPath, int operation)
        : mFd(::open(QFile::encodeName(RunningProgram::LockPath(serverPath)).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        mHeld = mFd >= 0 && ::flock(mFd, operation) == 0;
    }
    ~HeldLock() { release(); }
    bool held() const { return mHeld; }
    void release()
    {
        if (mFd >= 0)
            ::close(mFd);
        mFd = -1;
    }

private:
    int mFd;
    bool mHeld = false;
};

// The inode of the file at path; 0 when there is none.
ino_t inodeAt(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// How many descriptors the process has open.
int openDescriptors(qint64 pid)
{
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
}

// A request written straight to a program's socket, as anything else on the desktop could.
bool writeToProgram(const QString &serverPath, const QByteArray &bytes)
{
    QLocalSocket socket;
    socket.connectToServer(serverPath);
    if (!socket.waitForConnected(2000))
        return false;
    socket.write(bytes);
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(2000))
            break;
    socket.disconnectFromServer();
    return true;
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

    QTemporaryDir mDir;

    // The folders of one user's desktop: settings, data and runtime folders, and the
    // program's own folder (with the loader tool unless told otherwise). Kept until the end.
    QString newDesk(const QJsonObject &scenario, bool withLoader = true)
    {
        QTemporaryDir dir(mDir.path() + QStringLiteral("/run-XXXXXX"));
        dir.setAutoRemove(false);
        QDir().mkpath(dir.path() + QStringLiteral("/app folder"));
        QDir().mkpath(dir.path() + QStringLiteral("/config"));
        // A data home that is a regular file makes every step of the desktop association fail.
        if (scenario.value("dataHomeIsFile").toBool()) {
            QFile data(dir.path() + QStringLiteral("/data"));
            if (!data.open(QIODevice::WriteOnly))
                return QString();
        } else {
            QDir().mkpath(dir.path() + QStringLiteral("/data"));
        }
        // A runtime folder of the run's own, so that Qt has nothing to say about a missing one,
        // and a temporary folder for runs without one.
        for (const QString &folder : {dir.path() + QStringLiteral("/runtime"), dir.path() + QStringLiteral("/tmp")}) {
            QDir().mkpath(folder);
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        if (withLoader) {
            QFile loader(dir.path() + QStringLiteral("/app folder/qlod.osx"));
            if (!loader.open(QIODevice::WriteOnly))
                return QString();
        }
        return dir.path();
    }

    // Starts the program on a desk, in the desk's folder unless another working folder is
    // given. noFolder: the program's own file cannot be had.
    void start(QProcess &child, const QString &desk, QJsonObject scenario, const QStringList &arguments = {},
               bool noFolder = false, const QString &workingFolder = QString())
    {
        if (!noFolder)
            scenario.insert("appFolder", desk + QStringLiteral("/app folder"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kScenarioVariable), QString::fromUtf8(QJsonDocument(scenario).toJson()));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), scenario.value("configFolder").toString(desk + QStringLiteral("/config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), desk + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), scenario.value("runtimeFolder").toString(desk + QStringLiteral("/runtime")));
        env.remove(QStringLiteral("QT_LOGGING_RULES"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (scenario.value("noRuntimeFolder").toBool()) {
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
            env.insert(QStringLiteral("TMPDIR"), desk + QStringLiteral("/tmp"));
        }
        // As from a terminal with no desktop: the windowing system cannot be reached.
        if (scenario.value("noDisplay").toBool()) {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            env.remove(QStringLiteral("DISPLAY"));
            env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        }
        child.setProcessEnvironment(env);
        child.setWorkingDirectory(workingFolder.isEmpty() ? desk : workingFolder);
        if (scenario.contains("host"))
            child.start(QStringLiteral("unshare"), QStringList{QStringLiteral("--uts"), QStringLiteral("sh"), QStringLiteral("-c"),
                                                               QStringLiteral("hostname \"$0\" && exec \"$@\""),
                                                               scenario.value("host").toString(), QCoreApplication::applicationFilePath()}
                                                       + arguments);
        else if (const passwd *other = ::getpwnam("nobody"); other && scenario.value("asNobody").toBool())
            child.start(QStringLiteral("setpriv"),
                        QStringList{QStringLiteral("--reuid=%1").arg(other->pw_uid), QStringLiteral("--regid=%1").arg(other->pw_gid),
                                    QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath()}
                            + arguments);
        else
            child.start(QCoreApplication::applicationFilePath(), arguments);
    }

    // Runs one start of the program on a desk of its own. withLoader: whether the
    // application's folder holds the loader tool; noFolder: the program's own file cannot be had.
    Outcome run(const QJsonObject &scenario, bool withLoader = true, const QStringList &arguments = {},
                bool noFolder = false)
    {
        const QString desk = newDesk(scenario, withLoader);
        if (desk.isEmpty())
            return Outcome();
        QProcess child;
        start(child, desk, scenario, arguments, noFolder);
        mLastRunFolder = desk;
        return finishStart(child);
    }

    QString mLastRunFolder;

    // Starts a program that stays open on the desk and waits until it tells where it listens
    // and, unless told otherwise, until its main window is up. Returns where it listens.
    QString startProgram(RunningStart &program, const QString &desk, QJsonObject scenario = {},
                         bool waitForMain = true)
    {
        if (!scenario.contains("ports"))
            scenario.insert("ports", QJsonArray{port("A", "reply", "1.0")});
        scenario.insert("stayOpen", true);
        start(program.process, desk, scenario);
        const QString path = program.next("listening").value("path").toString();
        if (path.isEmpty())
            QTest::qFail("the program does not listen", __FILE__, __LINE__);
        else if (waitForMain && program.next("main-shown").isEmpty())
            QTest::qFail("the main window did not come up", __FILE__, __LINE__);
        return path;
    }

    // A system file of the right length on the desk; empty when it cannot be made.
    static QString systemFileOn(const QString &desk)
    {
        const QString file = desk + QStringLiteral("/system.bsf");
        return TestFiles::MakeFile(file, 32768) ? file : QString();
    }

    // A new desk with a system file on it, and a program that stays open there with its main
    // window up.
    struct Desk {
        QString folder, systemFile, serverPath;
    };
    Desk startOnNewDesk(RunningStart &program)
    {
        Desk desk;
        desk.folder = newDesk({});
        desk.systemFile = systemFileOn(desk.folder);
        if (desk.systemFile.isEmpty())
            QTest::qFail("no system file", __FILE__, __LINE__);
        else
            desk.serverPath = startProgram(program, desk.folder);
        return desk;
    }

    // A later start on the same desk, run to its end; it reports only whether it handed over.
    Outcome startAgain(const QString &desk, const QStringList &arguments = {},
                       const QString &workingFolder = QString(), QJsonObject scenario = {})
    {
        QProcess child;
        scenario.insert("joining", true);
        start(child, desk, scenario, arguments, false, workingFolder);
        return finishStart(child);
    }

    // Where the programs of a desk meet.
    static QString placeOn(const QString &desk)
    {
        return RunningProgram::PlacePath(desk + QStringLiteral("/config"));
    }

private slots:
    void initTestCase() { QVERIFY(mDir.isValid()); }

    // Which port becomes the target, what the splash showed meanwhile, and what the main
    // window shows once it opens after the detection.
    void detection_data()
    {
        QTest::addColumn<QJsonArray>("ports");
        QTest::addColumn<int>("targetPort");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QList<int>>("requests");     // request frames each target read
        QTest::addColumn<QList<int>>("percentages");  // while probing, in order

        QTest::newRow("second of three answers; the third is never probed")
            << QJsonArray{port("A", "silent"), port("B", "reply", "Brenik 2.5b"), port("C", "reply", "other")}
            << 1 << "Brenik 2.5b" << QList<int>{1, 1, 0} << QList<int>{0, 50};
        QTest::newRow("a busy reply is skipped")
            << QJsonArray{port("A", "busy"), port("B", "reply", "1.0")} << 1 << "1.0" << QList<int>{1, 1}
            << QList<int>{0, 100};
        QTest::newRow("a port that does not open is skipped")
            << QJsonArray{port("gone", "missing"), port("B", "reply", "1.0"), port("C", "silent")} << 1 << "1.0"
            << QList<int>{-1, 1, 0} << QList<int>{0, 50};
        // 100 x 2 / 3 is 66.7: the fraction is dropped, not rounded.
        QTest::newRow("four ports, the last answers")
            << QJsonArray{port("A", "busy"), port("gone", "missing"), port("C", "busy"), port("D", "reply", "4")} << 3
            << "4" << QList<int>{1, -1, 1, 1} << QList<int>{0, 33, 66, 100};
        QTest::newRow("single port with an empty version")
            << QJsonArray{port("only", "reply", "")} << 0 << "" << QList<int>{1} << QList<int>{0};
        // The half frame comes late in its probe, so the receive timer (1000 ms) has not yet
        // abandoned it when the next port answers.
        QTest::newRow("a half frame from one port does not spoil the next one's reply")
            << QJsonArray{port("A", "half", QString(), kAnswerTimeoutMs - 500), port("B", "reply", "1.0")} << 1 << "1.0" << QList<int>{1, 1}
            << QList<int>{0, 100};
        QTest::newRow("version bytes taken as they came")
            << QJsonArray{port("A", "reply", QString::fromLatin1("v\xe9 1"))} << 0 << QString::fromLatin1("v\xe9 1")
            << QList<int>{1} << QList<int>{0};
    }
    void detection()
    {
        QFETCH(QJsonArray, ports);
        QFETCH(int, targetPort);
        QFETCH(QString, version);
        QFETCH(QList<int>, requests);
        QFETCH(QList<int>, percentages);

        const Outcome out = run(QJsonObject{{"ports", ports}});
        QVERIFY2(!out.report.isEmpty(), qPrintable(out.errors));
        QCOMPARE(out.exitCode, 0);
        const QJsonObject &r = out.report;

        QCOMPARE(r.value("targetPort").toInt(), targetPort);
        QCOMPARE(r.value("targetVersion").toString(), version);
        QCOMPARE(r.value("dialogs").toArray().size(), 0);
        QCOMPARE(r.value("boxes").toArray().size(), 0);
        for (int i = 0; i < requests.size(); ++i)
            QCOMPARE(r.value("requests").toArray().at(i).toInt(), requests.at(i));

        QJsonArray expected{progressEntry("Detecting Target...", 0, -1)};
        for (int i = 0; i < percentages.size(); ++i)
            expected.append(progressEntry(QStringLiteral("Detecting Target: ") + ports.at(i)["name"].toString()
                                              + QStringLiteral("..."),
                                          100, percentages.at(i)));
        expected.append(progressEntry("Detecting Target...", 100, 100));
        QCOMPARE(r.value("progress").toArray(), expected);

        QCOMPARE(r.value("aboutCaption").toString(), QStringLiteral("&About Brenik OS Updater"));
        QVERIFY(r.value("qlodPath").toString().endsWith(QStringLiteral("/app folder/qlod.osx")));

        // The main window opened after the detection had completed and shows its results.
        const QJsonObject main = r.value("main").toObject();
        QVERIFY(main.value("shown").toBool());
        QCOMPARE(main.value("targetPort").toInt(), targetPort);
        QCOMPARE(main.value("portsKnown").toInt(), ports.size());
        QCOMPARE(main.value("version").toString(), version);
        QCOMPARE(main.value("current").toInt(), targetPort);
        QCOMPARE(main.value("rows").toArray(), r.value("portPaths").toArray());
        QCOMPARE(r.value("portNames").toArray().size(), ports.size());

        // Closing the main window ended the program and stored the port.
        QVERIFY(main.value("closedByUser").toBool());
        QCOMPARE(r.value("storedPort").toInt(), targetPort);
    }

    // A first start, which registers the file type and writes the settings file, and its quit
    // write nothing on standard error, whether the registration works or fails: the program's
    // own logging stays off unless asked for.
    void firstStartIsQuiet_data()
    {
        QTest::addColumn<bool>("registrationFails");
        QTest::newRow("registered") << false;
        QTest::newRow("registration fails: the data home is a file") << true;
    }
    void firstStartIsQuiet()
    {
        QFETCH(bool, registrationFails);
        QJsonObject scenario{{"ports", QJsonArray{port("A", "reply", "1.0")}}, {"firstStart", true}};
        if (registrationFails) {
            scenario.insert("desktopRegistry", true);
            scenario.insert("dataHomeIsFile", true);
        }
        const Outcome out = run(scenario);
        QVERIFY2(!out.report.isEmpty(), qPrintable(out.errors));
        QCOMPARE(out.exitCode, 0);
        QCOMPARE(out.report.value("registered").toBool(), !registrationFails);
        QVERIFY(out.report.value("main").toObject().value("closedByUser").toBool());
        QCOMPARE(out.errors, QString());
    }

    // Every probe asks for DTR low and kept low on close (HUPCL cleared on each port that
    // opened), and a port that another program holds is skipped and left as it was.
    void lineOfEveryProbe()
    {
        const Outcome out = run(
            QJsonObject{{"ports", QJsonArray{port("A", "held"), port("B", "silent"), port("C", "reply", "1")}}});
        QVERIFY2(!out.report.isEmpty(), qPrintable(out.errors));
        QCOMPARE(out.exitCode, 0);
        QCOMPARE(out.report.value("targetPort").toInt(), 2);
        QCOMPARE(out.report.value("requests").toArray(), (QJsonArray{0, 1, 1}));
        QCOMPARE(out.report.value("hupcl").toArray(), (QJsonArray{true, false, false}));

        int opens = 0, closes = 0;
        for (const QJsonValue &entry : out.report.value("line").toArray()) {
            const QString request = entry.toString();
            if (request.startsWith(QLatin1String("open: ")))
                ++opens;
            else if (request.startsWith(QLatin1String("close: ")))
                ++closes;
            QVERIFY2(request == QLatin1String("DTR low") || request == QLatin1String("open: keep on, DTR low")
                         || request == QLatin1String("close: keep on, DTR low"),
                     qPrintable(request));
        }
        QCOMPARE(opens, 3);
        QCOMPARE(closes, 2);
    }

    // A device that stops reading never drains: its probe gives up on the send at its bound,
    // discards what is left, waits for a reply as from a silent port, and the detection goes on
    // to find the target on the next port.
    void deviceThatNeverDrains()
    {
        const Outcome out = run(QJsonObject{{"ports", QJsonArray{port("A", "undrained"), port("B", "reply", "1.0")}}});
        QVERIFY2(!out.report.isEmpty(), qPrintable(out.errors));
        QCOMPARE(out.exitCode, 0);
        QCOMPARE(out.report.value("targetPort").toInt(), 1);
        QCOMPARE(out.report.value("targetVersion").toString(), QStringLiteral("1.0"));
        QCOMPARE(out.report.value("requests").toArray(), (QJsonArray{1, 1}));
        const QJsonArray line = out.report.value("line").toArray();
        QVERIFY2(!line.contains(QStringLiteral("still waiting for the line after 10 s")),
                 "the send waited past its bound");
        QCOMPARE(line.toVariantList().count(QStringLiteral("output discarded")), 1);
    }

    // The stored detection time-out decides how long each port is given. The margins are
    // wide, so that load on the machine cannot change either outcome.
    void detectionTimeout_data()
    {
        QTest::addColumn<int>("timeout");
        QTest::addColumn<int>("replyAfterMs");
        QTest::addColumn<bool>("found");
        QTest::newRow("stored 2000, answer after 250 ms") << 2000 << 250 << true;
        QTest::newRow("stored 100, answer after 1000 ms") << 100 << 1000 << false;
    }
    void detectionTimeout()
    {
        QFETCH(int, timeout);
        QFETCH(int, replyAfterMs);
        QFETCH(bool, found);
        const Outcome out = run(QJsonObject{{"ports", QJsonArray{port("A", "reply", "late", replyAfterMs)}},
                                            {"timeout", timeout}, {"answer", "quit"}});
        QVERIFY2(!out.report.isEmpty(), qPrintable(out.errors));
        QCOMPARE(out.exitCode, 0);
        QCOMPARE(out.report.value("targetVersion").toString(), found ? QStringLiteral("late") : QString());
        QCOMPARE(out.report.value("dialogs").toArray().size(), found ? 0 : 1);
    }

    void noTarget_data()
    {
        QTest::addColumn<int>("prefPort");
        QTest::addColumn<int>("targetPort");
        QTest::newRow("stored port 1 of three") << 1 << 1;
        QTest::newRow("stored port 2, the last") << 2 << 2;
        QTest::newRow("stored port 5 beyond the list") << 5 << 0;
        QTest::newRow("stored port -1") << -1 << 0;
    }
    void noTarget()
    {
        QFETCH(int, prefPort);
        QFETCH(int, targetPort);
        const QJsonArray ports{port("A", "silent"), port("B", "busy"), port("C", "silent")};
        const Outcome out = run(QJsonObject{{"ports", ports}, {"prefPort", prefPort}});
        QVERIFY2(!out.report.isEmpty(), qPrintable(out.errors));
        QCOMPARE(out.exitCode, 0);
        const QJsonObject &r = out.report;

        const QJsonArray dialogs = r.value("dialogs").toArray();
        QCOMPARE(dialogs.size(), 1);
        const QJsonObject d = dialogs.at(0).toObject();
        QCOMPARE(d.value("title").toString(), QString());
        QCOMPARE(d.value("icon").toInt(), int(Dialogs::Icon::Caution));
        QCOMPARE(d.value("message").toString(), QStringLiteral("No System was detected."));
        QCOMPARE(d.value("explanation").toString(),
                 QStringLiteral("Make sure the the system is powered and connected properly.\n"
                                " Press \"Continue\" to manually select a port."));
        QCOMPARE(d.value("action").toString(), QStringLiteral("Continue"));
        QCOMPARE(d.value("cancel").toString(), QStringLiteral("Quit"));
        QCOMPARE(d.value("alternate").toString(), QString());

        QCOMPARE(r.value("requests").toArray(), (QJsonArray{1, 1, 1}));
        QCOMPARE(r.value("progress").toArray(),
                 (QJsonArray{progressEntry("Detecting Target...", 0, -1), progressEntry("Detecting Target: A...", 100, 0),
                             progressEntry("Detecting Target: B...", 100, 50),
                             progressEntry("Detecting Target: C...", 100, 100),
                             progressEntry("Detecting Target...", 100, 100)}));
        QCOMPARE(r.value("targetPort").toInt(), targetPort);
        QCOMPARE(r.value("targetVersion").toString(), QString());

        // "Continue": the main window opens with an empty version and the fallback port chosen.
        const QJsonObject main = r.value("main").toObject();
        QVERIFY(main.value("shown").toBool());
        QCOMPARE(main.value("version").toString(), QString());
        QCOMPARE(main.value("current").toInt(), targetPort);
        QCOMPARE(r.value("storedPort").toInt(), targetPort);
    }

    // "Quit" (or closing the dialog) ends the program with exit code 0 at once: the loader
    // is not looked for and the main window never opens.
    void quitWhenNoTarget()
    {
        const Outcome out = run(QJsonObject{{"ports", QJsonArray{port("A", "silent")}}, {"answer", "quit"}},
                                /*withLoader*/ false);
        QVERIFY2(!out.report.isEmpty(), qPrintable(out.errors));
        QCOMPARE(out.exitCode, 0);
        QCOMPARE(out.report.value("dialogs").toArray().size(), 1);
        QCOMPARE(out.report.value("boxes").toArray().size(), 0);
        QCOMPARE(out.report.value("qlodPath").toString(), QString());
        QVERIFY(!out.report.value("main").toObject().value("shown").toBool());
        QCOMPARE(out.report.value("storedPort").toInt(), 0);   // the fallback, recorded at quit
    }

    void loaderMissing()
    {
        const Outcome out = run(QJsonObject{{"ports", QJsonArray{port("A", "reply", "1.0")}}}, /*withLoader*/ false);
        QVERIFY2(!out.report.isEmpty(), qPrintable(out.errors));
        soleWarning(out.report, out.exitCode,
                    QStringLiteral("qlod.osx not found.\n\nMake sure that qlod.osx is properly installed in ")
                        + mLastRunFolder + QStringLiteral("/app folder"));
        QVERIFY(!QTest::currentTestFailed());
        QVERIFY(!out.report.value("main").toObject().value("shown").toBool());
    }

    void loaderNotLocated()
    {
        const Outcome out = run(QJsonObject{{"ports", QJsonArray{port("A", "reply", "1.0")}}}, true, {}, /*noFolder*/ true);
        QVERIFY2(!out.report.isEmpty(), qPrintable(out.errors));
        soleWarning(out.report, out.exitCode,
                    QStringLiteral("Error locating qlod.osx\n\nMake sure that qlod.osx is properly installed."));
        QVERIFY(!QTest::currentTestFailed());
        QVERIFY(!out.report.value("main").toObject().value("shown").toBool());
    }

    // No serial port: the warning comes while the splash shows the indeterminate bar, then
    // the program ends with exit code 0 and records the initial target port 0.
    void noSerialPort()
    {
        const Outcome out = run(QJsonObject{{"ports", QJsonArray{}}, {"prefPort", 2}});
        QVERIFY2(!out.report.isEmpty(), qPrintable(out.errors));
        const QJsonObject box = soleWarning(
            out.report, out.exitCode,
            QStringLiteral("No Serial Ports found.\n\nYour system currently does not have any serial ports. "
                           "Unless at least one serial port is added to the system, this application will "
                           "not be usable."));
        QVERIFY(!QTest::currentTestFailed());
        const QJsonObject splash = box.value("splash").toObject();
        QCOMPARE(splash.value("activity").toString(), QStringLiteral("Detecting Target..."));
        QVERIFY(splash.value("activityVisible").toBool());
        QCOMPARE(splash.value("max").toInt(), 0);
        QCOMPARE(out.report.value("dialogs").toArray().size(), 0);
        QCOMPARE(out.report.value("sleeps").toArray().size(), 0);
        QVERIFY(!out.report.value("main").toObject().value("shown").toBool());
        QCOMPARE(out.report.value("storedPort").toInt(), 0);
    }

    // The splash stays up until 2000 ms after the start of the opening.
    void splashPause_data()
    {
        QTest::addColumn<QJsonArray>("clock");
        QTest::addColumn<QJsonArray>("sleeps");
        QTest::newRow("detection ends after 300 ms") << QJsonArray{1000.0, 1300.0} << QJsonArray{1700};
        QTest::newRow("fraction dropped") << QJsonArray{1000.0, 1300.4} << QJsonArray{1699};
        QTest::newRow("less than a millisecond left") << QJsonArray{1000.0, 2999.5} << QJsonArray{};
        QTest::newRow("exactly 2000 ms") << QJsonArray{1000.0, 3000.0} << QJsonArray{};
        QTest::newRow("longer detection") << QJsonArray{1000.0, 4500.0} << QJsonArray{};
    }
    void splashPause()
    {
        QFETCH(QJsonArray, clock);
        QFETCH(QJsonArray, sleeps);
        const Outcome out = run(QJsonObject{{"ports", QJsonArray{port("A", "reply", "1")}}, {"clock", clock}});
        QVERIFY2(!out.report.isEmpty(), qPrintable(out.errors));
        QCOMPARE(out.report.value("sleeps").toArray(), sleeps);
    }

    // Files handed over on the command line and by file-open events reach the main window's
    // check only after the main window has opened, in the order they came: the last one
    // decides what stays accepted.
    void documentsAfterMainWindow()
    {
        const QString refused = mDir.path() + QStringLiteral("/short.bsf");
        const QString posted = mDir.path() + QStringLiteral("/posted system.bsf");
        for (const auto &[path, size] : {std::pair{refused, 100}, std::pair{posted, 32768}}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(size));
        }
        const QJsonArray files{QJsonObject{{"name", "relative.bsf"}, {"size", 32768}}};
        const Outcome out = run(QJsonObject{{"ports", QJsonArray{port("A", "reply", "1")}}, {"fileOpen", posted},
                                            {"files", files}},
                                true, {QStringLiteral("relative.bsf"), refused});
        QVERIFY2(!out.report.isEmpty(), qPrintable(out.errors));
        QCOMPARE(out.exitCode, 0);
        const QJsonArray boxes = out.report.value("boxes").toArray();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.at(0)["text"].toString(), QStringLiteral("Invalid System File\n\nThe file size is incorrect."));
        QVERIFY(boxes.at(0)["mainShown"].toBool());
        const QJsonObject main = out.report.value("main").toObject();
        QCOMPARE(main.value("systemFile").toString(), posted);
        QCOMPARE(main.value("fileField").toString(), QLatin1Char('\'') + posted + QLatin1Char('\''));
    }

    // A start while the program runs hands over the files named on its command line (not Qt's
    // own options), as absolute paths in their order, and ends at once with exit code 0,
    // having written nothing: the running program checks them in that order.
    void secondStartHandsOver()
    {
        const QString desk = newDesk({});
        const QString elsewhere = desk + QStringLiteral("/elsewhere");
        QVERIFY(TestFiles::MakeFile(elsewhere + QStringLiteral("/short.bsf"), 100));
        QVERIFY(TestFiles::MakeFile(elsewhere + QStringLiteral("/good system.bsf"), 32768));
        RunningStart program;
        startProgram(program, desk);
        QVERIFY(!QTest::currentTestFailed());
        const QString prefs = desk + QStringLiteral("/config/") + kPrefsFile;
        QVERIFY(QFile::remove(prefs));

        // Qt's own options name no files.
        const Outcome second = startAgain(desk, {QStringLiteral("-style"), QStringLiteral("Fusion"), QStringLiteral("short.bsf"),
                                                 QStringLiteral("--reverse"), QStringLiteral("good system.bsf")},
                                          elsewhere);
        QCOMPARE(second.exitCode, 0);
        QVERIFY(second.report.value("handedOver").toBool());
        QCOMPARE(second.errors, QString());
        QVERIFY(!QFile::exists(prefs));

        const QJsonObject request = program.next("request");
        QCOMPARE(request.value("documents").toArray(),
                 (QJsonArray{elsewhere + QStringLiteral("/short.bsf"), elsewhere + QStringLiteral("/good system.bsf")}));
        QCOMPARE(request.value("systemFile").toString(), elsewhere + QStringLiteral("/good system.bsf"));

        const Outcome first = program.end();
        QCOMPARE(first.exitCode, 0);
        QCOMPARE(first.errors, QString());
        const QJsonArray boxes = first.report.value("boxes").toArray();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.at(0)["text"].toString(), QStringLiteral("Invalid System File\n\nThe file size is incorrect."));
        QCOMPARE(first.report.value("mainWindows").toInt(), 1);
    }

    // The main window closed while the help window keeps the program running: a file handed
    // over builds a new main window, which opens and checks it.
    void requestWhileMainWindowClosed()
    {
        RunningStart program;
        const auto [desk, file, serverPath] = startOnNewDesk(program);
        QVERIFY(!QTest::currentTestFailed());
        program.command("help");
        QCOMPARE(program.command("close-main").value("systemFile"), QJsonValue());

        QCOMPARE(startAgain(desk, {file}).exitCode, 0);
        QCOMPARE(program.next("main-shown").value("count").toInt(), 2);
        const QJsonObject request = program.next("request");
        QCOMPARE(request.value("systemFile").toString(), file);
        // Activation reaches the program through its event loop.
        QCOMPARE(program.settled("active", QStringLiteral("winMain")), QStringLiteral("winMain"));
        QCOMPARE(program.end().exitCode, 0);
    }

    // A start without files brings the window that was last in front forward again, restored
    // when it was minimised; so does a file for a minimised main window.
    void frontWindowComesForward()
    {
        RunningStart program;
        const auto [desk, file, serverPath] = startOnNewDesk(program);
        QVERIFY(!QTest::currentTestFailed());
        program.command("help");
        QCOMPARE(program.command("minimise-help").value("minimised").toArray(), QJsonArray{"winHelp"});

        QCOMPARE(startAgain(desk).exitCode, 0);
        QJsonObject request = program.next("request");
        QCOMPARE(request.value("documents").toArray(), QJsonArray());
        QCOMPARE(request.value("minimised").toArray(), QJsonArray());
        // Activation reaches the program through its event loop.
        QCOMPARE(program.settled("active", QStringLiteral("winHelp")), QStringLiteral("winHelp"));

        QCOMPARE(program.command("minimise-main").value("minimised").toArray(), QJsonArray{"winMain"});
        QCOMPARE(startAgain(desk, {file}).exitCode, 0);
        request = program.next("request");
        QCOMPARE(request.value("minimised").toArray(), QJsonArray());
        QCOMPARE(request.value("systemFile").toString(), file);
        QCOMPARE(program.settled("active", QStringLiteral("winMain")), QStringLiteral("winMain"));

        // The window last in front closed: the main window comes forward, not another one.
        program.command("about");
        program.command("help");
        QCOMPARE(program.settled("active", QStringLiteral("winHelp")), QStringLiteral("winHelp"));
        program.command("minimise-main");
        program.command("close-help");
        QCOMPARE(startAgain(desk).exitCode, 0);
        QCOMPARE(program.next("request").value("minimised").toArray(), QJsonArray());
        QCOMPARE(program.settled("active", QStringLiteral("winMain")), QStringLiteral("winMain"));
        QCOMPARE(program.end().report.value("mainWindows").toInt(), 1);
    }

    // A window that waits for the user's answer keeps the front and the keyboard when a file is
    // handed over: the main window behind it takes the file, and the user's next keys still
    // reach the waiting window.
    void waitingWindowKeepsTheFront()
    {
        RunningStart program;
        const auto [desk, file, serverPath] = startOnNewDesk(program);
        QVERIFY(!QTest::currentTestFailed());
        program.command("preferences-sheet");
        QCOMPARE(program.settled("focus", QStringLiteral("txtTimeOut")), QStringLiteral("txtTimeOut"));
        // Its window minimised, a file brings both back, the sheet in front.
        QCOMPARE(program.command("minimise-main").value("minimised").toArray(), QJsonArray{"winMain"});
        QCOMPARE(startAgain(desk, {file}).exitCode, 0);
        const QJsonObject request = program.next("request");
        QCOMPARE(request.value("systemFile").toString(), file);
        QCOMPARE(request.value("minimised").toArray(), QJsonArray());
        const QJsonObject state = program.stateWhen("active", QStringLiteral("winPrefs"));
        QCOMPARE(state.value("active").toString(), QStringLiteral("winPrefs"));
        QCOMPARE(state.value("focus").toString(), QStringLiteral("txtTimeOut"));
        // So does a start without files.
        QCOMPARE(program.command("minimise-main").value("minimised").toArray(), QJsonArray{"winMain"});
        QCOMPARE(startAgain(desk).exitCode, 0);
        QCOMPARE(program.next("request").value("minimised").toArray(), QJsonArray());
        QCOMPARE(program.settled("active", QStringLiteral("winPrefs")), QStringLiteral("winPrefs"));
        QCOMPARE(program.command("type-250").value("timeout").toInt(), 250);
        QCOMPARE(program.end().exitCode, 0);
    }

    // A start without files or with a file while the "no target" box waits at start-up,
    // minimised under another window, brings the box forward, restored and active, though the
    // main window has not opened yet.
    void waitingBoxComesForward()
    {
        const QString desk = newDesk({}), file = systemFileOn(desk);
        QVERIFY(!file.isEmpty());
        RunningStart program;
        startProgram(program, desk, QJsonObject{{"ports", QJsonArray{port("A", "silent")}}, {"realDialogs", true}},
                     /*waitForMain*/ false);
        QVERIFY(!QTest::currentTestFailed());
        QVERIFY(!program.next("box-shown").isEmpty());
        program.command("help");
        QCOMPARE(program.command("minimise-box").value("minimised").toArray(), QJsonArray{"QMessageBox"});

        QCOMPARE(startAgain(desk).exitCode, 0);
        QCOMPARE(program.next("request").value("minimised").toArray(), QJsonArray());
        QCOMPARE(program.settled("active", QStringLiteral("QMessageBox")), QStringLiteral("QMessageBox"));
        // So does a start with a file, which the main window takes once it has opened.
        QCOMPARE(program.command("minimise-box").value("minimised").toArray(), QJsonArray{"QMessageBox"});
        QCOMPARE(startAgain(desk, {file}).exitCode, 0);
        QCOMPARE(program.next("request").value("minimised").toArray(), QJsonArray());
        QCOMPARE(program.settled("active", QStringLiteral("QMessageBox")), QStringLiteral("QMessageBox"));
        program.command("continue");
        QVERIFY(!program.next("main-shown").isEmpty());
        QCOMPARE(program.command("state").value("systemFile").toString(), file);
        QCOMPARE(program.end().exitCode, 0);
    }

    // A file handed over while the program is still detecting its target waits until the main
    // window has opened, and is checked there.
    void requestDuringStartUp()
    {
        const QString desk = newDesk({}), file = systemFileOn(desk);
        QVERIFY(!file.isEmpty());
        RunningStart program;
        startProgram(program, desk, QJsonObject{{"ports", QJsonArray{port("A", "reply", "1.0", 2000)}}, {"timeout", 6000}},
                     /*waitForMain*/ false);
        QVERIFY(!QTest::currentTestFailed());
        QVERIFY(!program.next("splash").isEmpty());

        // A start without files changes no window meanwhile.
        program.command("help");
        QCOMPARE(program.command("minimise-help").value("minimised").toArray(), QJsonArray{"winHelp"});
        QCOMPARE(startAgain(desk).exitCode, 0);
        QCOMPARE(program.next("request").value("minimised").toArray(), QJsonArray{"winHelp"});

        QCOMPARE(startAgain(desk, {file}).exitCode, 0);
        const QJsonObject request = program.next("request");
        QCOMPARE(request.value("opened").toBool(), false);
        QCOMPARE(request.value("systemFile"), QJsonValue());
        QVERIFY(!program.next("main-shown").isEmpty());
        QCOMPARE(program.command("state").value("systemFile").toString(), file);
        const Outcome first = program.end();
        QCOMPARE(first.report.value("targetVersion").toString(), QStringLiteral("1.0"));
        QCOMPARE(first.report.value("boxes").toArray().size(), 0);
    }

    // A program that was killed leaves its link, its socket and its private folder, and a start
    // killed before moving its link into place leaves that link beside the place: the next start
    // takes the place over and clears them away, later starts reach it, and once it has ended
    // nothing of either is left.
    void deadProgramsPlaceIsTakenOver()
    {
        const QString desk = newDesk({}), file = systemFileOn(desk);
        QVERIFY(!file.isEmpty());
        RunningStart killed;
        const QString place = startProgram(killed, desk);
        QVERIFY(!QTest::currentTestFailed());
        const QString deadFolder = QFileInfo(QFileInfo(place).symLinkTarget()).path();
        killed.process.kill();
        QVERIFY(killed.process.waitForFinished());
        QVERIFY(QFileInfo(deadFolder).isDir());
        QVERIFY(QFile::link(desk + QStringLiteral("/nowhere"), place + QStringLiteral(".new")));

        RunningStart program;
        QCOMPARE(startProgram(program, desk), place);
        QVERIFY(!QTest::currentTestFailed());
        QVERIFY(!QFileInfo::exists(deadFolder));
        QVERIFY(!QFileInfo(place + QStringLiteral(".new")).isSymLink());
        const Outcome second = startAgain(desk, {file});
        QCOMPARE(second.exitCode, 0);
        QVERIFY(second.report.value("handedOver").toBool());
        QCOMPARE(program.next("request").value("systemFile").toString(), file);
        QCOMPARE(program.end().exitCode, 0);
        QVERIFY(!QFileInfo(place).isSymLink());
        QCOMPARE(entriesIn(desk + QStringLiteral("/runtime")), QStringList());
    }

    // What lies at the place or the lock and is not of this user's starts is neither spoken to
    // nor waited on: a link or a lock of another user's, a lock that others may open, a link
    // where the lock should be. The program takes the place all the same, at once, and puts its
    // own in their stead; a link at the lock is never followed.
    void foreignFilesAreReplaced_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("another user's link at the place") << "link";
        QTest::newRow("another user's lock, held") << "lock";
        QTest::newRow("a lock that others may read, held") << "open lock";
        QTest::newRow("a link at the lock") << "link at lock";
    }
    void foreignFilesAreReplaced()
    {
        QFETCH(QString, what);
        const passwd *other = ::getpwnam("nobody");
        if ((what == QLatin1String("link") || what == QLatin1String("lock")) && (!Unprivileged::IsRoot() || !other))
            QSKIP("needs root and the user nobody to make a file of another user's");
        const QString desk = newDesk({});
        const QString place = placeOn(desk), lock = RunningProgram::LockPath(place);
        const QString linkTarget = desk + QStringLiteral("/made through the link");
        int stranger = -1;
        std::unique_ptr<HeldLock> held;
        if (what == QLatin1String("link")) {
            // Laid out as a program's socket, so that only the link's owner tells it apart.
            stranger = fakeProgramAt(place, desk + QStringLiteral("/runtime"), 1);
            QVERIFY(stranger >= 0);
            QVERIFY(::lchown(QFile::encodeName(place).constData(), other->pw_uid, other->pw_gid) == 0);
        } else if (what == QLatin1String("link at lock")) {
            QVERIFY(QFile::link(linkTarget, lock));
        } else {
            held = std::make_unique<HeldLock>(place, LOCK_EX);
            QVERIFY(held->held());
            if (what == QLatin1String("lock"))
                QVERIFY(::chown(QFile::encodeName(lock).constData(), other->pw_uid, other->pw_gid) == 0);
            else
                QVERIFY(::chmod(QFile::encodeName(lock).constData(), 0644) == 0);
        }

        QProcess child;
        start(child, desk, QJsonObject{{"ports", QJsonArray{port("A", "reply", "1.0")}}});
        const Outcome out = finishStart(child);
        QCOMPARE(out.exitCode, 0);
        QVERIFY2(out.report.value("listening").toBool(), qPrintable(out.errors));
        if (stranger >= 0) {
            pollfd connection{stranger, POLLIN, 0};
            QCOMPARE(::poll(&connection, 1, 0), 0);
            ::close(stranger);
        }
        QVERIFY(!QFileInfo::exists(linkTarget));
        struct stat info;
        QVERIFY(::lstat(QFile::encodeName(lock).constData(), &info) == 0);
        QVERIFY(S_ISREG(info.st_mode));
        QCOMPARE(info.st_uid, ::geteuid());
        QCOMPARE(info.st_mode & 077, mode_t(0));
    }

    // A home shared between computers keeps one place per computer: a program on another
    // computer (here, another host name) and one on this computer both run, and a start here
    // reaches the one here only.
    void anotherComputersProgramIsLeftAlone()
    {
        if (!Unprivileged::IsRoot() || QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("--uts"), QStringLiteral("true")}) != 0)
            QSKIP("needs root and unshare (util-linux) to run a program under another host name");
        const QString desk = newDesk({}), file = systemFileOn(desk);
        QVERIFY(!file.isEmpty());
        RunningStart elsewhere;
        const QString elsewherePlace = startProgram(elsewhere, desk, QJsonObject{{"host", "elsewhere"}});
        QVERIFY(!QTest::currentTestFailed());
        RunningStart here;
        const QString herePlace = startProgram(here, desk);
        QVERIFY(!QTest::currentTestFailed());
        QVERIFY(herePlace != elsewherePlace);
        QCOMPARE(QFileInfo(herePlace).path(), QFileInfo(elsewherePlace).path());

        QCOMPARE(startAgain(desk, {file}).exitCode, 0);
        QCOMPARE(here.next("request").value("systemFile").toString(), file);
        QCOMPARE(here.end().exitCode, 0);
        QCOMPARE(elsewhere.end().report.value("requestsReceived").toArray(), QJsonArray());
    }

    // Where a program's socket goes: the named runtime folder only when it is absolute, no link,
    // the user's own, entered by no one else and writable; else the user's runtime folder under
    // the same rules; else the temporary folder, else /tmp, when what the user makes there
    // stays the user's and the socket's path fits a socket's address.
    void socketFolder_data()
    {
        QTest::addColumn<QString>("runtime");       // the named runtime folder, as it is made
        QTest::addColumn<bool>("userRuntime");      // whether the user's runtime folder is private
        QTest::addColumn<QString>("temporary");     // the temporary folder, as it is made
        QTest::addColumn<QString>("expected");      // the folder used; empty: none
        QTest::newRow("private runtime folder") << "0700" << true << "0700" << "runtime";
        QTest::newRow("runtime folder others may enter") << "0755" << true << "0700" << "user";
        QTest::newRow("runtime folder the group may use") << "0770" << true << "0700" << "user";
        QTest::newRow("relative runtime folder") << "relative" << true << "0700" << "user";
        QTest::newRow("runtime folder through a link") << "link" << true << "0700" << "user";
        QTest::newRow("another user's runtime folder") << "another user's" << true << "0700" << "user";
        QTest::newRow("no runtime folder named") << "" << true << "0700" << "user";
        QTest::newRow("neither runtime folder private") << "0755" << false << "0700" << "temporary";
        QTest::newRow("sticky temporary folder") << "0755" << false << "1777" << "temporary";
        QTest::newRow("temporary folder others may write") << "0755" << false << "0777" << "/tmp";
        QTest::newRow("temporary folder the group may write") << "0755" << false << "0770" << "/tmp";
        QTest::newRow("no temporary folder") << "0755" << false << "" << "/tmp";
        QTest::newRow("temporary folder too long for a socket") << "0755" << false << "long" << "/tmp";
    }
    void socketFolder()
    {
        QFETCH(QString, runtime);
        QFETCH(bool, userRuntime);
        QFETCH(QString, temporary);
        QFETCH(QString, expected);
        QTemporaryDir base(mDir.path() + QStringLiteral("/place-XXXXXX"));
        QVERIFY(base.isValid());
        const auto folder = [&base](const QString &name, mode_t mode) {
            const QString path = base.path() + QLatin1Char('/') + name;
            return QDir().mkpath(path) && ::chmod(QFile::encodeName(path).constData(), mode) == 0 ? path : QString();
        };
        const QString named = folder(QStringLiteral("runtime"), runtime == "0755" ? 0755 : runtime == "0770" ? 0770 : 0700);
        const QString user = folder(QStringLiteral("user"), userRuntime ? 0700 : 0755);
        QString temporaryFolder;
        if (temporary == QLatin1String("long"))
            temporaryFolder = folder(QString(110, QLatin1Char('t')), 0700);
        else if (!temporary.isEmpty())
            temporaryFolder = folder(QStringLiteral("temporary"), mode_t(temporary.toUInt(nullptr, 8)));
        QVERIFY(!named.isEmpty() && !user.isEmpty() && (temporary.isEmpty() || !temporaryFolder.isEmpty()));

        QString given = named;
        if (runtime == QLatin1String("relative")) {
            given = QStringLiteral("runtime");   // what it names from base, the working folder below
        } else if (runtime == QLatin1String("link")) {
            given = base.path() + QStringLiteral("/runtime-link");
            QVERIFY(QFile::link(named, given));
        } else if (runtime == QLatin1String("another user's")) {
            const passwd *other = ::getpwnam("nobody");
            if (!Unprivileged::IsRoot() || !other)
                QSKIP("needs root and the user nobody to make a folder of another user's");
            QVERIFY(::chown(QFile::encodeName(named).constData(), other->pw_uid, other->pw_gid) == 0);
        } else if (runtime.isEmpty()) {
            given.clear();
        }
        const QString workingFolder = QDir::currentPath();
        QVERIFY(QDir::setCurrent(base.path()));
        const QString used = RunningProgram::SocketFolder({given, user}, temporaryFolder);
        QDir::setCurrent(workingFolder);
        QCOMPARE(used, expected.startsWith(QLatin1Char('/')) ? expected : base.path() + QLatin1Char('/') + expected);
    }

    // A private runtime folder that the user cannot write is passed over. (Permissions do not
    // bind root: run as another user.)
    void runtimeFolderNotWritable()
    {
        if (Unprivileged::IsRoot()) {
            Unprivileged::RunCurrentTestAsNobody();
            return;
        }
        QTemporaryDir base;
        QVERIFY(base.isValid());
        const QString runtime = base.path() + QStringLiteral("/runtime");
        QVERIFY(QDir().mkdir(runtime) && ::chmod(QFile::encodeName(runtime).constData(), 0500) == 0);
        QCOMPARE(RunningProgram::SocketFolder({runtime}, base.path()), base.path());
    }

    // The place lies in the settings folder, named for this computer, whichever way the folder
    // is named: through a link, with ".." after a link (as the system resolves it, not as
    // text), or before it exists, when it is made 0700 even under a permissive file mask. A
    // folder that others may write holds none.
    void placePath_data()
    {
        QTest::addColumn<QString>("named");    // the settings folder, from the base
        QTest::addColumn<QString>("folder");   // the folder that holds the place; empty: none
        QTest::newRow("the folder") << "deep/config" << "deep/config";
        QTest::newRow("through a link") << "config-link" << "deep/config";
        QTest::newRow("with a trailing slash") << "config-link/" << "deep/config";
        QTest::newRow("'..' after a link") << "config-link/../made" << "deep/made";
        QTest::newRow("missing, under a permissive file mask") << "new/config" << "new/config";
        QTest::newRow("the group may write") << "group" << "";
        QTest::newRow("others may write") << "shared" << "";
    }
    void placePath()
    {
        QFETCH(QString, named);
        QFETCH(QString, folder);
        QTemporaryDir base(mDir.path() + QStringLiteral("/name-XXXXXX"));
        QVERIFY(base.isValid());
        const QString root = base.path();
        QVERIFY(QDir().mkpath(root + QStringLiteral("/deep/config")) && QDir().mkpath(root + QStringLiteral("/group"))
                && QDir().mkpath(root + QStringLiteral("/shared")));
        QVERIFY(::chmod(QFile::encodeName(root + QStringLiteral("/group")).constData(), 0775) == 0);
        QVERIFY(::chmod(QFile::encodeName(root + QStringLiteral("/shared")).constData(), 0777) == 0);
        QVERIFY(QFile::link(root + QStringLiteral("/deep/config"), root + QStringLiteral("/config-link")));

        const mode_t mask = ::umask(002);
        const QString place = RunningProgram::PlacePath(root + QLatin1Char('/') + named);
        ::umask(mask);
        if (folder.isEmpty()) {
            QCOMPARE(place, QString());
            return;
        }
        const QString expected = QFileInfo(root + QLatin1Char('/') + folder).canonicalFilePath();
        QVERIFY(!expected.isEmpty());
        QCOMPARE(place, expected + QStringLiteral("/BrenikOSUpdater-") + QSysInfo::machineHostName());
        // Every folder made on the way is the user's alone.
        for (QString made = expected; made != root; made = QFileInfo(made).path()) {
            struct stat info;
            QVERIFY(::stat(QFile::encodeName(made).constData(), &info) == 0);
            if (!made.endsWith(QLatin1String("/deep/config")) && !made.endsWith(QLatin1String("/deep")))
                QCOMPARE(info.st_mode & 07777, mode_t(0700));
        }
    }

    // A start with no place (its settings folder is open to others) runs alone and makes
    // nothing: no lock where it happens to be.
    void noPlace()
    {
        QTemporaryDir working(mDir.path() + QStringLiteral("/working-XXXXXX"));
        QVERIFY(working.isValid());
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(working.path()));
        RunningProgram program(QString(), working.path());
        const RunningProgram::Start start = program.Begin({QStringLiteral("/a.bsf")});
        QDir::setCurrent(before);
        QCOMPARE(start, RunningProgram::Start::Alone);
        QCOMPARE(entriesIn(working.path()), QStringList());
    }

    // Starts on one user's settings folder meet whatever their environment: without a runtime
    // folder, with another private one, with a relative one from another working folder (not
    // used), with one that appeared after the program started, through a link to the settings
    // folder, or on a settings folder that the program made under a permissive file mask.
    void startsMeet_data()
    {
        QTest::addColumn<QJsonObject>("first");
        QTest::addColumn<QJsonObject>("second");
        QTest::newRow("no runtime folder") << QJsonObject{} << QJsonObject{{"noRuntimeFolder", true}};
        QTest::newRow("another private runtime folder") << QJsonObject{} << QJsonObject{{"otherRuntime", true}};
        QTest::newRow("a relative runtime folder, from another working folder")
            << QJsonObject{} << QJsonObject{{"runtimeFolder", "runtime"}, {"elsewhere", true}};
        QTest::newRow("a runtime folder that appeared later") << QJsonObject{{"noRuntimeFolder", true}} << QJsonObject{};
        QTest::newRow("the settings folder through a link") << QJsonObject{} << QJsonObject{{"configLink", true}};
        QTest::newRow("a settings folder made under a permissive file mask")
            << QJsonObject{{"noRuntimeFolder", true}, {"newConfig", true}, {"umask", 2}}
            << QJsonObject{{"noRuntimeFolder", true}, {"newConfig", true}};
    }
    void startsMeet()
    {
        QFETCH(QJsonObject, first);
        QFETCH(QJsonObject, second);
        const QString desk = newDesk({}), file = systemFileOn(desk);
        QVERIFY(!file.isEmpty());
        const QString newConfig = desk + QStringLiteral("/home/.config");
        for (QJsonObject *scenario : {&first, &second})
            if (scenario->take("newConfig").toBool())
                scenario->insert("configFolder", newConfig);
        RunningStart program;
        const mode_t mask = ::umask(mode_t(first.take("umask").toInt(::umask(022))));
        startProgram(program, desk, first);
        ::umask(mask);
        QVERIFY(!QTest::currentTestFailed());

        QString workingFolder;
        if (second.take("elsewhere").toBool()) {
            // A private folder there by the same relative name, which must not be taken.
            workingFolder = desk + QStringLiteral("/elsewhere");
            QVERIFY(QDir().mkpath(workingFolder + QStringLiteral("/runtime")));
            QVERIFY(QFile::setPermissions(workingFolder + QStringLiteral("/runtime"),
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        if (second.take("otherRuntime").toBool()) {
            const QString other = desk + QStringLiteral("/runtime 2");
            QVERIFY(QDir().mkdir(other) && QFile::setPermissions(other, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            second.insert("runtimeFolder", other);
        }
        if (second.take("configLink").toBool()) {
            QVERIFY(QFile::link(desk + QStringLiteral("/config"), desk + QStringLiteral("/config-link")));
            second.insert("configFolder", desk + QStringLiteral("/config-link"));
        }
        const Outcome out = startAgain(desk, {file}, workingFolder, second);
        QCOMPARE(out.exitCode, 0);
        QVERIFY(out.report.value("handedOver").toBool());
        QCOMPARE(program.next("request").value("systemFile").toString(), file);
        QCOMPARE(program.end().exitCode, 0);
        if (first.contains("configFolder"))
            for (const QString &made : {newConfig, QFileInfo(newConfig).path()})
                QCOMPARE(QFileInfo(made).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                         QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Without a private runtime folder the socket lies in a private folder of the temporary
    // folder, starts follow the place's link there, and the program takes both away when it
    // ends. A link left at the place to a socket in a folder that others may enter is not
    // followed: it is replaced, and that socket is never connected to.
    void socketInTemporaryFolder()
    {
        const QString desk = newDesk({}), file = systemFileOn(desk);
        QVERIFY(!file.isEmpty());
        const QJsonObject scenario{{"noRuntimeFolder", true}};
        const QString open = desk + QStringLiteral("/open");
        QVERIFY(QDir().mkpath(open));
        const int stranger = listenAt(open + QStringLiteral("/s"), 1);
        QVERIFY(stranger >= 0);
        QVERIFY(QFile::link(open + QStringLiteral("/s"), placeOn(desk)));

        RunningStart program;
        const QString path = startProgram(program, desk, scenario);
        pollfd connection{stranger, POLLIN, 0};
        const int connections = ::poll(&connection, 1, 0);
        ::close(stranger);
        QVERIFY(!QTest::currentTestFailed());
        QCOMPARE(connections, 0);
        QCOMPARE(path, placeOn(desk));
        QVERIFY(QFileInfo(path).symLinkTarget().startsWith(desk + QStringLiteral("/tmp/BrenikOSUpdater-")));

        const Outcome second = startAgain(desk, {file}, QString(), scenario);
        QCOMPARE(second.exitCode, 0);
        QVERIFY(second.report.value("handedOver").toBool());
        QCOMPARE(program.next("request").value("systemFile").toString(), file);
        QCOMPARE(program.end().exitCode, 0);
        QVERIFY(!QFileInfo(path).isSymLink());
        // (Qt keeps a runtime folder of its own there when none is named.)
        QCOMPARE(QDir(desk + QStringLiteral("/tmp")).entryList({QStringLiteral("BrenikOSUpdater*")}, QDir::AllEntries | QDir::System),
                 QStringList());
    }

    // A program that does not take a start's connection within the wait (its queue is full:
    // it is stopped, or swamped) keeps its place: the start says so on standard error and ends
    // with status 1, rather than go on as a second program. So does a start that finds the lock
    // held past its wait, as a start that hangs would hold it. Either way the start ends
    // within its wait, for the lock and the program together.
    void programNotAnswering_data()
    {
        QTest::addColumn<bool>("lockHeld");
        QTest::newRow("queue full") << false;
        QTest::newRow("lock held") << true;
    }
    void programNotAnswering()
    {
        QFETCH(bool, lockHeld);
        const QString desk = newDesk({}), file = systemFileOn(desk);
        QVERIFY(!file.isEmpty());
        const QString path = placeOn(desk);
        const int server = fakeProgramAt(path, desk + QStringLiteral("/runtime"), 0);
        QVERIFY(server >= 0);
        // One waiting connection fills a queue of length 0.
        const int waiting = lockHeld ? -1 : openConnection(path);
        QVERIFY(lockHeld || waiting >= 0);
        HeldLock lock(path, LOCK_EX);
        QVERIFY(lock.held());
        if (!lockHeld)
            lock.release();
        const ino_t inode = inodeAt(path);

        QElapsedTimer took;
        took.start();
        const Outcome out = startAgain(desk, {file});
        const qint64 tookMs = took.elapsed();
        if (waiting >= 0)
            ::close(waiting);
        ::close(server);
        QCOMPARE(out.exitCode, 1);
        QVERIFY2(out.errors.contains(QLatin1String("running but not answering")), qPrintable(out.errors));
        QCOMPARE(inodeAt(path), inode);
        // The 2 s that a start says it waits, and time to spare for a start on a busy machine.
        QVERIFY2(tookMs < 2000 + 2500, qPrintable(QString::number(tookMs)));
    }

    // Starts against a program that is stopped for a while (a debugger, a machine swapping)
    // wait in its queue, which is far longer than a desktop's bursts of starts: every one hands
    // over and ends with 0, and the program, running again, receives them all.
    void stoppedProgramTakesEveryStart()
    {
        RunningStart program;
        const auto [desk, file, serverPath] = startOnNewDesk(program);
        QVERIFY(!QTest::currentTestFailed());
        const pid_t pid = pid_t(program.process.processId());
        QCOMPARE(::kill(pid, SIGSTOP), 0);
        const int count = 60;   // past the 50 that a socket's queue holds by default
        std::vector<std::unique_ptr<QProcess>> starts;
        for (int i = 0; i < count; ++i) {
            starts.push_back(std::make_unique<QProcess>());
            start(*starts.back(), desk, QJsonObject{{"joining", true}}, {file});
        }
        QStringList refused;
        for (const auto &one : starts)
            if (const Outcome out = finishStart(*one); out.exitCode != 0)
                refused << QStringLiteral("%1: %2").arg(out.exitCode).arg(out.errors);
        ::kill(pid, SIGCONT);
        QVERIFY2(refused.isEmpty(), qPrintable(refused.join(QLatin1Char('\n'))));
        for (int i = 0; i < count; ++i)
            QCOMPARE(program.next("request").value("documents").toArray(), QJsonArray{file});
        QCOMPARE(program.end().exitCode, 0);
    }

    // A connection that is opened and never sent on is closed by the program after its wait,
    // and its descriptor given back: idle connections do not pile up in the program. One still
    // open when the program quits goes with it.
    void idleConnectionsAreClosed()
    {
        RunningStart program;
        const auto [desk, file, serverPath] = startOnNewDesk(program);
        QVERIFY(!QTest::currentTestFailed());
        const qint64 pid = program.process.processId();
        program.command("state");
        const int before = openDescriptors(pid);
        std::vector<int> idle;
        for (int i = 0; i < 8; ++i) {
            idle.push_back(openConnection(serverPath));
            QVERIFY(idle.back() >= 0);
        }
        QTRY_VERIFY_WITH_TIMEOUT(openDescriptors(pid) >= before + 8, 5000);
        bool allClosed = true;
        for (const int fd : idle) {
            pollfd ready{fd, POLLIN, 0};
            char byte;
            allClosed = allClosed && ::poll(&ready, 1, 10000) == 1 && ::recv(fd, &byte, 1, 0) == 0;
            ::close(fd);
        }
        QVERIFY2(allClosed, "the program kept a connection open past its wait");
        QTRY_COMPARE_WITH_TIMEOUT(openDescriptors(pid), before, 5000);

        // One still being sent on as the program quits is closed without a word.
        const int last = openConnection(serverPath);
        QVERIFY(last >= 0);
        const QByteArray header = RunningProgram::EncodeRequest({});
        QCOMPARE(::send(last, header.constData(), size_t(header.size()), MSG_NOSIGNAL), ssize_t(header.size()));
        QTRY_VERIFY_WITH_TIMEOUT(openDescriptors(pid) > before, 5000);
        const Outcome out = program.end();
        ::close(last);
        QCOMPARE(out.report.value("requestsReceived").toArray(), QJsonArray());
        QCOMPARE(out.errors, QString());
    }

    // However many connections reach it, the program reads a bounded number of them at once
    // and leaves the rest in the system's queue; out of descriptors, it goes on listening. Once
    // they are gone, a start hands over to it as before.
    void keepsListening_data()
    {
        QTest::addColumn<bool>("fewDescriptors");
        QTest::newRow("more connections than it reads at once") << false;
        QTest::newRow("out of descriptors") << true;
    }
    void keepsListening()
    {
        QFETCH(bool, fewDescriptors);
        RunningStart program;
        const auto [desk, file, serverPath] = startOnNewDesk(program);
        QVERIFY(!QTest::currentTestFailed());
        const qint64 pid = program.process.processId();
        program.command(fewDescriptors ? "spare-few-descriptors" : "state");
        const int before = openDescriptors(pid);
        std::vector<int> held;
        for (int i = 0; i < 2 * RunningProgram::kMaxConnections + 10; ++i) {
            held.push_back(openConnection(serverPath));
            QVERIFY(held.back() >= 0);
        }
        // Taken as far as they may be, while the program goes on serving its user.
        QTest::qWait(1000);
        const int during = openDescriptors(pid);
        QCOMPARE(program.command("state").value("command").toString(), QStringLiteral("state"));
        for (const int fd : held)
            ::close(fd);
        QVERIFY2(during <= before + RunningProgram::kMaxConnections, qPrintable(QString::number(during - before)));

        const Outcome second = startAgain(desk, {file});
        QCOMPARE(second.exitCode, 0);
        QVERIFY(second.report.value("handedOver").toBool());
        QCOMPARE(program.next("request").value("systemFile").toString(), file);
        QCOMPARE(program.end().errors, QString());
    }

    // A start speaks only to a program of its own user: a socket where the place leads, laid
    // out as a program's but listened on by a process of another user's (it took the socket
    // over after changing user), is never written to. The start takes the place over.
    void foreignListenerIsNeverWritten()
    {
        const passwd *other = ::getpwnam("nobody");
        if (!Unprivileged::IsRoot() || !other)
            QSKIP("needs root and the user nobody to listen as another user");
        const QString desk = newDesk({}), file = systemFileOn(desk);
        QVERIFY(!file.isEmpty());
        const int socket = fakeProgramAt(placeOn(desk), desk + QStringLiteral("/runtime"), -1);
        QVERIFY(socket >= 0);
        int report[2];
        QVERIFY(::pipe(report) == 0);
        const uid_t otherUser = other->pw_uid;
        const gid_t otherGroup = other->pw_gid;
        const pid_t listener = ::fork();
        if (listener == 0) {
            // Only calls that are safe in the child of a process with threads. Reports whether
            // it listens, then how many bytes one connection brought (-1: no connection).
            ::close(report[0]);
            qint64 received = -1;
            const bool listening = ::setgroups(0, nullptr) == 0 && ::setgid(otherGroup) == 0
                                   && ::setuid(otherUser) == 0 && ::listen(socket, 8) == 0;
            if (::write(report[1], listening ? "L" : "-", 1) == 1 && listening) {
                pollfd waiting{socket, POLLIN, 0};
                if (::poll(&waiting, 1, 10000) == 1) {
                    const int connection = ::accept(socket, nullptr, nullptr);
                    received = 0;
                    char buffer[4096];
                    pollfd data{connection, POLLIN, 0};
                    for (ssize_t n = 1; n > 0 && ::poll(&data, 1, 5000) == 1; received += qMax<ssize_t>(n, 0))
                        n = ::read(connection, buffer, sizeof buffer);
                }
            }
            if (::write(report[1], &received, sizeof received) != sizeof received)
                ::_exit(1);
            ::_exit(0);
        }
        ::close(report[1]);
        ::close(socket);
        char listening = 0;
        QVERIFY(::read(report[0], &listening, 1) == 1 && listening == 'L');

        QProcess child;
        start(child, desk, QJsonObject{{"ports", QJsonArray{port("A", "reply", "1.0")}}}, {file});
        const Outcome out = finishStart(child);
        qint64 received = -2;
        const bool reported = ::read(report[0], &received, sizeof received) == sizeof received;
        ::close(report[0]);
        ::waitpid(listener, nullptr, 0);
        QCOMPARE(out.exitCode, 0);
        QVERIFY(out.report.value("listening").toBool());
        QCOMPARE(out.report.value("main").toObject().value("systemFile").toString(), file);
        QVERIFY(reported);
        QVERIFY2(received <= 0, qPrintable(QString::number(received)));
    }

    // The program reads only what processes of its own user send: a request from another
    // user's process (the system's administrator reaches any socket) is dropped unread, and a
    // start of its own user's still reaches it.
    void anotherUsersRequestIsDropped()
    {
        const passwd *other = ::getpwnam("nobody");
        if (!Unprivileged::IsRoot() || !other)
            QSKIP("needs root and the user nobody to run the program as another user");
        const QString desk = newDesk({}), file = systemFileOn(desk);
        QVERIFY(!file.isEmpty());
        // The desk is the other user's, and the way to it open to them.
        QVERIFY(QFile::setPermissions(mDir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                       | QFile::ReadOther | QFile::ExeOther | QFile::ExeGroup));
        QStringList owned{desk};
        for (QDirIterator it(desk, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                             QDirIterator::Subdirectories);
             it.hasNext();)
            owned << it.next();
        for (const QString &path : owned)
            QVERIFY(::lchown(QFile::encodeName(path).constData(), other->pw_uid, other->pw_gid) == 0);

        const QJsonObject asOther{{"asNobody", true}};
        RunningStart program;
        const QString path = startProgram(program, desk, asOther);
        QVERIFY(!QTest::currentTestFailed());
        writeToProgram(path, RunningProgram::EncodeRequest({file}));
        const Outcome second = startAgain(desk, {file}, QString(), asOther);
        QCOMPARE(second.exitCode, 0);
        QCOMPARE(program.next("request").value("documents").toArray(), QJsonArray{file});
        QCOMPARE(program.end().report.value("requestsReceived").toArray().size(), 1);
    }

    // A start with no display hands its files over all the same, as from a terminal or a
    // script; with no program to hand them to, it says in one line that it cannot show its
    // windows and ends with status 1, leaving nothing at the place.
    void startWithoutDisplay_data()
    {
        QTest::addColumn<bool>("programRuns");
        QTest::newRow("while the program runs") << true;
        QTest::newRow("with no program running") << false;
    }
    void startWithoutDisplay()
    {
        QFETCH(bool, programRuns);
        const QString desk = newDesk({}), file = systemFileOn(desk);
        QVERIFY(!file.isEmpty());
        RunningStart program;
        if (programRuns) {
            startProgram(program, desk);
            QVERIFY(!QTest::currentTestFailed());
        }
        QProcess child;
        start(child, desk, QJsonObject{{"noDisplay", true}}, {file});
        const Outcome out = finishStart(child);
        if (programRuns) {
            QCOMPARE(out.exitCode, 0);
            QVERIFY(out.report.value("handedOver").toBool());
            QCOMPARE(program.next("request").value("systemFile").toString(), file);
            QCOMPARE(program.end().exitCode, 0);
            return;
        }
        QCOMPARE(out.exitCode, 1);
        QCOMPARE(out.errors, QStringLiteral("Brenik OS Updater cannot start: no display could be opened to show its windows on.\n"));
        QVERIFY(!QFileInfo(placeOn(desk)).isSymLink());
    }

    // A start writes only once it knows the far end, and a far end that has closed means that
    // nobody listens there any more (a program that took the connection, then quit), not that
    // a program hangs: the start then takes the place over.
    void deliver_data()
    {
        QTest::addColumn<bool>("farEndClosed");
        QTest::addColumn<int>("delivery");
        QTest::newRow("far end reading") << false << int(RunningProgram::Delivery::Delivered);
        QTest::newRow("far end closed") << true << int(RunningProgram::Delivery::NobodyListens);
    }
    void deliver()
    {
        QFETCH(bool, farEndClosed);
        QFETCH(int, delivery);
        int pair[2];
        QVERIFY(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0);
        if (farEndClosed)
            ::close(pair[1]);
        const QByteArray request = RunningProgram::EncodeRequest({QStringLiteral("/a.bsf")});
        QCOMPARE(int(RunningProgram::Deliver(pair[0], request)), delivery);
        ::close(pair[0]);
        if (!farEndClosed) {
            QByteArray received(request.size() + 1, '\0');
            QCOMPARE(::read(pair[1], received.data(), size_t(received.size())), ssize_t(request.size()));
            QCOMPARE(received.chopped(1), request);
            ::close(pair[1]);
        }
    }

    // Three starts at the same moment, as a file manager makes them for three files: one
    // becomes the program, the others hand it their files, and it receives all three. Starts
    // take turns on the lock: while it is held, even shared, none of them gets past it.
    void simultaneousStarts_data()
    {
        QTest::addColumn<bool>("lockHeld");
        QTest::newRow("at the same moment") << false;
        QTest::newRow("while the lock is held, then released") << true;
    }
    void simultaneousStarts()
    {
        QFETCH(bool, lockHeld);
        const QString desk = newDesk({});
        HeldLock lock(placeOn(desk), LOCK_SH);
        QVERIFY(lock.held());
        if (!lockHeld)
            lock.release();
        QStringList files;
        for (int i = 0; i < 3; ++i) {
            files << desk + QStringLiteral("/system %1.bsf").arg(i);
            QVERIFY(TestFiles::MakeFile(files.last(), 32768));
        }
        std::vector<std::unique_ptr<RunningStart>> starts;
        for (int i = 0; i < 3; ++i) {
            starts.push_back(std::make_unique<RunningStart>());
            start(starts.back()->process, desk,
                  QJsonObject{{"ports", QJsonArray{port("A", "reply", "1.0")}}, {"stayOpen", true}}, {files.at(i)});
        }
        if (lockHeld) {
            QTest::qWait(500);
            for (const auto &one : starts)
                QCOMPARE(one->process.state(), QProcess::Running);
            QCOMPARE(inodeAt(placeOn(desk)), ino_t(0));
            lock.release();
        }
        RunningStart *program = nullptr;
        QStringList received;
        for (int i = 0; i < 3; ++i) {
            if (!starts[i]->next("listening").isEmpty()) {
                QVERIFY2(!program, "two programs listen");
                program = starts[i].get();
                received << files.at(i);
                continue;
            }
            const Outcome out = starts[i]->finish();
            QCOMPARE(out.exitCode, 0);
            QVERIFY(out.report.value("handedOver").toBool());
        }
        QVERIFY2(program, "no program listens");
        for (int i = 0; i < 2; ++i)
            for (const QJsonValue &path : program->next("request").value("documents").toArray())
                received << path.toString();
        received.sort();
        QCOMPARE(received, files);
        QCOMPARE(program->end().exitCode, 0);
    }

    // A program that quits stops listening at once, but removes nothing until it holds the
    // lock, and the place only while it is still its own: a start that, holding the lock, found
    // it refusing and put its own socket in place keeps that one.
    void quittingProgramLeavesANewSocket()
    {
        RunningStart program;
        const auto [desk, file, path] = startOnNewDesk(program);
        QVERIFY(!QTest::currentTestFailed());
        const QString socketFolder = QFileInfo(QFileInfo(path).symLinkTarget()).path();
        HeldLock lock(path, LOCK_EX);
        QVERIFY(lock.held());
        program.process.write("quit\n");
        QTRY_COMPARE_WITH_TIMEOUT(connectTo(path), ECONNREFUSED, 5000);
        // Waiting for the lock, it has left its link and its socket's folder where they were.
        QTest::qWait(300);
        QVERIFY(inodeAt(path) != 0);
        QVERIFY(QFileInfo(socketFolder).isDir());
        QCOMPARE(program.process.state(), QProcess::Running);

        const QString made = desk + QStringLiteral("/runtime/made");
        const int server = listenAt(made, 1);
        QVERIFY(server >= 0);
        QCOMPARE(::rename(QFile::encodeName(made).constData(), QFile::encodeName(path).constData()), 0);
        const ino_t inode = inodeAt(path);
        lock.release();
        const Outcome out = program.finish();
        QCOMPARE(out.exitCode, 0);
        QCOMPARE(inodeAt(path), inode);
        QCOMPARE(connectTo(path), 0);
        ::close(server);
    }

    // A start made while the program is quitting, once it has stopped listening, is not handed
    // to it: it becomes the program itself.
    void startWhileQuitting()
    {
        const QString desk = newDesk({}), file = systemFileOn(desk);
        QVERIFY(!file.isEmpty());
        RunningStart program;
        startProgram(program, desk, QJsonObject{{"lingerOnQuit", true}});
        QVERIFY(!QTest::currentTestFailed());
        program.process.write("quit\n");
        QVERIFY(!program.next("quitting").isEmpty());
        const Outcome second = startAgain(desk, {file});
        program.process.write("go\n");
        QVERIFY(!second.report.isEmpty());
        QVERIFY2(!second.report.value("handedOver").toBool(), "handed to a program that is quitting");
        const Outcome first = program.finish();
        QCOMPARE(first.exitCode, 0);
        QCOMPARE(first.report.value("requestsReceived").toArray(), QJsonArray());
    }

    // What reaches the socket is outside input: anything that is not a request, or is larger
    // than one, is dropped without a word, and the program goes on serving. A start whose
    // files are more than one request holds says so and ends.
    void badRequestsAreDropped()
    {
        RunningStart program;
        const auto [desk, file, path] = startOnNewDesk(program);
        QVERIFY(!QTest::currentTestFailed());

        const QByteArray header = RunningProgram::EncodeRequest({});
        QVERIFY(writeToProgram(path, header + "relative.bsf" + '\0'));
        QVERIFY(writeToProgram(path, "open " + QFile::encodeName(file) + '\0'));
        // Endless: the program stops reading at its bound; the writer may see its end.
        writeToProgram(path, header + QByteArray(4 * RunningProgram::kMaxRequestBytes, '/'));

        // The largest request is taken, one byte more is not.
        const auto padded = [&header, file = file](qsizetype size) {
            const QByteArray path = QFile::encodeName(file) + '\0';
            return header + QByteArray(size - header.size() - path.size(), '/') + path;
        };
        QVERIFY(writeToProgram(path, padded(RunningProgram::kMaxRequestBytes + 1)));

        const Outcome tooMany = startAgain(desk, QStringList(20, QLatin1Char('/') + QString(4000, QLatin1Char('a'))));
        QCOMPARE(tooMany.exitCode, 1);
        QVERIFY(tooMany.errors.contains(QLatin1String("too many")));

        const QByteArray largest = padded(RunningProgram::kMaxRequestBytes);
        QVERIFY(writeToProgram(path, largest));
        QCOMPARE(program.next("request").value("documents").toArray(),
                 QJsonArray{QString::fromUtf8(largest.sliced(header.size()).chopped(1))});
        const Outcome first = program.end();
        QCOMPARE(first.report.value("requestsReceived").toArray().size(), 1);
        QCOMPARE(first.errors, QString());
    }

    // Another user reaches neither a program whose socket lies in the runtime folder nor one
    // whose socket lies in a temporary folder that everyone may use, though the way to both
    // places is open to them, even where a permissive file mask would open a socket to everyone.
    void anotherUserCannotHandOver()
    {
        const char *serversVariable = "BRENIK_TEST_SERVERS";
        if (!Unprivileged::IsRoot()) {
            if (!qEnvironmentVariableIsSet(serversVariable))
                QSKIP("runs as root, which then runs it again as another user");
            // As the other user: a request written straight to each program's place.
            const QStringList paths = qEnvironmentVariable(serversVariable).split(QLatin1Char('\n'));
            QCOMPARE(paths.size(), 2);
            for (const QString &path : paths)
                QVERIFY2(!writeToProgram(path, RunningProgram::EncodeRequest({QStringLiteral("/tmp/system.bsf")})),
                         qPrintable(path));
            return;
        }

        const QString inRuntimeDesk = newDesk({}), inTemporaryDesk = newDesk({});
        // Every folder on the way may be passed through; the runtime folder stays the user's.
        const auto passable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
        for (const QString &folder : {mDir.path(), inRuntimeDesk, inRuntimeDesk + QStringLiteral("/config"), inTemporaryDesk,
                                      inTemporaryDesk + QStringLiteral("/config")})
            QVERIFY(QFile::setPermissions(folder, passable | QFile::ReadGroup | QFile::ReadOther));
        QVERIFY(::chmod(QFile::encodeName(inTemporaryDesk + QStringLiteral("/tmp")).constData(), 01777) == 0);

        RunningStart inRuntime, inTemporary;
        const QString inRuntimePath = startProgram(inRuntime, inRuntimeDesk);
        const mode_t umask = ::umask(0);
        const QString inTemporaryPath = startProgram(inTemporary, inTemporaryDesk, QJsonObject{{"noRuntimeFolder", true}});
        ::umask(umask);
        QVERIFY(!QTest::currentTestFailed());
        QVERIFY(QFileInfo(inRuntimePath).symLinkTarget().startsWith(inRuntimeDesk + QStringLiteral("/runtime/")));
        QVERIFY(QFileInfo(inTemporaryPath).symLinkTarget().startsWith(inTemporaryDesk + QStringLiteral("/tmp/")));

        qputenv(serversVariable, (inRuntimePath + QLatin1Char('\n') + inTemporaryPath).toUtf8());
        Unprivileged::RunCurrentTestAsNobody();
        qunsetenv(serversVariable);
        QCOMPARE(inRuntime.end().report.value("requestsReceived").toArray(), QJsonArray());
        QCOMPARE(inTemporary.end().report.value("requestsReceived").toArray(), QJsonArray());
    }

    void decodeRequest_data()
    {
        const QByteArray header = RunningProgram::EncodeRequest({});
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("wellFormed");
        QTest::addColumn<QStringList>("documents");
        QTest::newRow("no files") << header << true << QStringList();
        QTest::newRow("two files in order") << header + "/b/2.bsf" + '\0' + "/a/1.bsf" + '\0' << true
                                            << QStringList{"/b/2.bsf", "/a/1.bsf"};
        QTest::newRow("UTF-8 name") << header + "/d/\xc3\xa9.bsf" + '\0' << true << QStringList{"/d/\u00e9.bsf"};
        QTest::newRow("nothing") << QByteArray() << false << QStringList();
        QTest::newRow("another header") << "BrenikOSUpdater open 2\n/a.bsf" + QByteArray(1, '\0') << false << QStringList();
        QTest::newRow("relative path") << header + "a.bsf" + '\0' << false << QStringList();
        QTest::newRow("empty path") << header + '\0' << false << QStringList();
        QTest::newRow("last path cut short") << header + "/a.bsf" + '\0' + "/b" << false << QStringList();
        QTest::newRow("not UTF-8") << header + "/\xff.bsf" + '\0' << false << QStringList();
        QTest::newRow("the largest request")
            << header + QByteArray(RunningProgram::kMaxRequestBytes - header.size() - 1, '/') + '\0' << true
            << QStringList{QString(RunningProgram::kMaxRequestBytes - header.size() - 1, QLatin1Char('/'))};
        QTest::newRow("larger than a request")
            << header + QByteArray(RunningProgram::kMaxRequestBytes - header.size(), '/') + '\0' << false << QStringList();
    }
    void decodeRequest()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, wellFormed);
        QFETCH(QStringList, documents);
        QStringList decoded{QStringLiteral("untouched")};
        QCOMPARE(RunningProgram::DecodeRequest(bytes, &decoded), wellFormed);
        QCOMPARE(decoded, wellFormed ? documents : QStringList{QStringLiteral("untouched")});
        if (wellFormed)
            QCOMPARE(RunningProgram::EncodeRequest(documents), bytes);
    }

    // With the real dialogs: neither the splash closing nor the no-target dialog closing ends
    // the program while the main window waits to open.
    void realDialogsDoNotEndTheProgram()
    {
        const Outcome out = run(QJsonObject{{"ports", QJsonArray{port("A", "silent")}}, {"realDialogs", true}});
        QVERIFY2(!out.report.isEmpty(), qPrintable(out.errors));
        QCOMPARE(out.exitCode, 0);
        QVERIFY(out.report.value("main").toObject().value("shown").toBool());
        QVERIFY(out.report.value("main").toObject().value("closedByUser").toBool());
        QCOMPARE(out.report.value("storedPort").toInt(), 0);
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(kScenarioVariable))
        return runScenario(argc, argv);
    QCoreApplication app(argc, argv);
    TestStartup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
