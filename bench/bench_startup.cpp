// Start-up figures:
//   1. detection time with N silent pseudo-terminal ports before one answering target,
//      beside the floor N x the detection time-out + the target's reply time;
//   2. time from process start to the main window shown, beside the 2000 ms splash minimum;
//   3. peak memory (VmHWM) of that start at the main window's first paint, beside the same
//      figure of a minimal Qt Widgets program with a menu bar (bench/minimal_window.cpp),
//      and their ratio; then the same beside that minimal program built to load the same Qt
//      libraries as the program (Widgets, Network, SerialPort). All run as children of this
//      program, measured the same way.
// Run offscreen: QT_QPA_PLATFORM=offscreen build/bench/bench_startup
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/App.h"
#include "core/MenuBar1.h"
#include "core/Startup.h"
#include "link/Packet.h"
#include "link/Port.h"
#include "platform/Menus.h"
#include "platform/Registry.h"
#include "ShownReport.h"
#include "support/PtyTarget.h"
#include "support/ScriptedDialogs.h"
#include "ui/WinSplash.h"
#include "ui/winMain.h"

namespace {

// Set only in the environment of the children started by benchStart; main checks it so that this
// same executable runs the program's own start instead of the benchmark.
const char *kChildVariable = "BRENIK_BENCH_STARTUP_CHILD";

// Taken by value so that the caller's order is kept. Empty gives 0; an even count averages the two
// middle values, e.g. {3, 1, 4, 2} sorts to {1, 2, 3, 4} and gives (2 + 3) / 2 = 2.5.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0.0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0);
}

// Notes when the splash shows the first probe and when it shows the end of the probing.
class ProbeClock : public QObject
{
public:
    // Restarted by benchDetection before each Event_Open; both times are in ms from then, and -1
    // means not yet seen.
    QElapsedTimer clock;
    double firstProbe = -1, done = -1;

protected:
    // Installed on the application, so it sees every object's events. Only paints of a progress
    // bar in a WinSplash count, so each time is when the text was drawn. It always returns false,
    // so painting goes on.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        auto *bar = qobject_cast<QProgressBar *>(watched);
        auto *splash = bar ? qobject_cast<WinSplash *>(bar->window()) : nullptr;
        if (!splash)
            return false;
        const QString text = splash->StatActivity->text();
        const double now = clock.nsecsElapsed() / 1.0e6;
        if (firstProbe < 0 && text.startsWith(QLatin1String("Detecting Target: ")))
            firstProbe = now;
        // Requiring firstProbe keeps a "Detecting Target..." paint from before the first probe
        // from counting as the end.
        if (done < 0 && firstProbe >= 0 && text == QLatin1String("Detecting Target...") && bar->value() == 100)
            done = now;
        return false;
    }
};

// The hive is captured by reference, so the caller must keep it alive while app can still call
// Registry.
void prepareApp(App &app, MemoryRegistryHive &registry, const QString &appFolder)
{
    app.Registry = [&registry] { return &registry; };
    app.ExecutablePath = [appFolder] { return appFolder + QStringLiteral("/BrenikOSUpdater"); };
}

// The time one probe of an answering target takes: open, request, reply, close.
double replyTimeMs()
{
    PtyTarget target;
    target.setDefaultResponse(PtyTarget::Reply(Packet::ACK_SUCCESS, "Brenik OS 2.5"));
    Port port;
    Packet request;
    request.OPCode(Packet::OP_GET_VERSION);
    std::vector<double> times;
    // Thirty tries. A failed open or a missing reply is left out, and the median is taken only
    // over the probes that got a reply, or 0 when none did.
    for (int i = 0; i < 30; ++i) {
        port.setPortName(target.devicePath());
        port.setBaudRate(QSerialPort::Baud9600);
        // Started before open, so the open and the close are part of the time.
        QElapsedTimer t;
        t.start();
        if (!port.open(QIODevice::ReadWrite))
            continue;
        port.setDTR(false);
        const PacketRef reply = port.Write(request, 1000);
        port.close();
        if (reply)
            times.push_back(t.nsecsElapsed() / 1.0e6);
    }
    return median(times);
}

void benchDetection(App &app)
{
    const double reply = replyTimeMs();
    std::printf("Detection (detection time-out %d ms; one probe of the answering target %.2f ms)\n",
                app.Pref_DetectionTimeout, reply);
    std::printf("%8s %14s %12s %8s %16s\n", "silent N", "detection ms", "floor ms", "ratio", "Event_Open ms");

    ProbeClock probes;
    app.installEventFilter(&probes);
    // Without this, the splash minimum would pad every Event_Open total below.
    app.SleepMs = [](int) {};   // the splash minimum is measured below, in a whole start

    // N silent ports come before one answering target. Only the last target, at index n, gets a
    // reply queued, which the TargetPort check below expects.
    for (int n : {0, 1, 2, 4, 8, 16}) {
        std::vector<std::unique_ptr<PtyTarget>> targets;
        QList<SerialPortDescription> ports;
        for (int i = 0; i <= n; ++i) {
            auto target = std::make_unique<PtyTarget>();
            if (i == n)
                target->enqueue(PtyTarget::Reply(Packet::ACK_SUCCESS, "Brenik OS 2.5"));
            ports.append({QStringLiteral("pty%1").arg(i), target->devicePath()});
            targets.push_back(std::move(target));
        }
        // The list is captured by copy so that the lister returns this round's ports. The targets
        // stay alive until the end of the round.
        app.PortLister = [ports] { return ports; };
        probes.firstProbe = probes.done = -1;
        probes.clock.start();
        app.Event_Open();
        const double total = probes.clock.nsecsElapsed() / 1.0e6;
        const double detection = probes.done - probes.firstProbe;
        // E.g. a 100 ms time-out, N = 4 and a 2.5 ms reply give a floor of 4 x 100 + 2.5 = 402.5
        // ms.
        const double floor = n * double(app.Pref_DetectionTimeout) + reply;
        if (app.TargetPort != n)
            std::printf("  (N=%d: target not found, TargetPort %d)\n", n, app.TargetPort);
        std::printf("%8d %14.1f %12.1f %8.3f %16.1f\n", n, detection, floor, detection / floor, total);
    }
    app.removeEventFilter(&probes);
}

// The child's side of a whole start. It hands over to Startup, keeps the registry in memory and
// points the app folder where benchStart says. It lists one pty port and lets ShownReport report
// the main window and close it once the parent has answered. The target is declared first, so it
// outlives Exec.
int runChild(int argc, char **argv)
{
    PtyTarget target;
    target.setDefaultResponse(PtyTarget::Reply(Packet::ACK_SUCCESS, "Brenik OS 2.5"));
    // When HandOver gives an exit code, the start ends there, before any application object
    // exists.
    Startup::Arrival arrival = Startup::HandOver(argc, argv, Startup::RuntimeFolders());
    if (arrival.exitCode)
        return *arrival.exitCode;
    const std::unique_ptr<App> application = Startup::OpenApplication(argc, argv);
    App &app = *application;
    Startup::Receive(app, arrival);
    MemoryRegistryHive registry;
    prepareApp(app, registry, qEnvironmentVariable("BRENIK_BENCH_APP_FOLDER"));
    const QList<SerialPortDescription> ports{{QStringLiteral("pty0"), target.devicePath()}};
    app.PortLister = [ports] { return ports; };
    ShownReport<winMain> report;
    app.installEventFilter(&report);
    Startup::Run(app);
    return Startup::Exec(app, arrival.documents);
}

// The peak resident set size of a running process in KiB, or -1.
long peakKiB(qint64 pid)
{
    // Reads the VmHWM line, e.g. "VmHWM:\t  51234 kB": mid(6) and trimmed give "51234 kB", and the
    // first word gives 51234. It returns -1 when the file cannot be opened or has no such line.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').constFirst().toLong();
    return -1;
}

struct StartFigures {
    double shownMs = -1;   // process start to the main window's Show event
    long peakKiB = -1;     // VmHWM once the main window has been painted
};

// Starts program as a child speaking the ShownReport protocol and runs it to its end.
StartFigures runToShown(const QString &program, const QProcessEnvironment &env)
{
    StartFigures figures;
    QProcess child;
    child.setProcessEnvironment(env);
    QElapsedTimer t;
    // Started before the child, so shownMs includes creating the process.
    t.start();
    child.start(program);
    // Output is collected across reads because a word may arrive split over two of them.
    QByteArray said;
    while (child.state() != QProcess::NotRunning && t.elapsed() < 20000) {
        if (!child.waitForReadyRead(50))
            continue;
        said += child.readAllStandardOutput();
        if (figures.shownMs < 0 && said.contains("SHOWN"))
            figures.shownMs = t.nsecsElapsed() / 1.0e6;
        // The peak is read while the child is blocked on its standard input after PAINTED; the
        // newline then lets it close its window.
        if (figures.peakKiB < 0 && said.contains("PAINTED")) {
            figures.peakKiB = peakKiB(child.processId());
            child.write("\n");
        }
    }
    // When the 20 s limit ends the loop, closing the channel gives the child end-of-file, so its
    // wait returns. The child is killed if it has not finished 5 s later.
    child.closeWriteChannel();
    if (!child.waitForFinished(5000))
        child.kill();
    return figures;
}

// E.g. 51200 KiB gives 50.0 MiB.
double mib(long kib) { return kib / 1024.0; }

void benchStart(const QString &appFolder, const QString &configFolder)
{
    std::printf("\nProcess start to main window shown (one answering target; splash minimum 2000 ms), and peak\n"
                "memory (VmHWM) at its first paint beside a minimal Qt Widgets program with a menu bar\n");
    // The child variable makes this executable run runChild; it shares the parent's app and config
    // folders. The minimal programs get the unchanged system environment.
    QProcessEnvironment programEnv = QProcessEnvironment::systemEnvironment();
    programEnv.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    programEnv.insert(QStringLiteral("BRENIK_BENCH_APP_FOLDER"), appFolder);
    programEnv.insert(QStringLiteral("XDG_CONFIG_HOME"), configFolder);
    const QProcessEnvironment minimalEnv = QProcessEnvironment::systemEnvironment();

    std::vector<double> times, programPeaks, minimalPeaks, ratios, sameLibsPeaks, sameLibsRatios;
    for (int run = 0; run < 5; ++run) {
        const StartFigures program = runToShown(QCoreApplication::applicationFilePath(), programEnv);
        const StartFigures minimal = runToShown(QStringLiteral(BRENIK_MINIMAL_WINDOW), minimalEnv);
        const StartFigures sameLibs = runToShown(QStringLiteral(BRENIK_MINIMAL_WINDOW_SAME_LIBS), minimalEnv);
        // A run counts only when all four figures arrived; otherwise none of its values enter the
        // medians.
        if (program.shownMs < 0 || program.peakKiB < 0 || minimal.peakKiB < 0 || sameLibs.peakKiB < 0) {
            std::printf("  run %d: a main window was not shown\n", run + 1);
            continue;
        }
        // Kept per run, so the summary gives the median of the runs' ratios, not the ratio of the
        // median peaks.
        const double ratio = double(program.peakKiB) / double(minimal.peakKiB);
        times.push_back(program.shownMs);
        programPeaks.push_back(mib(program.peakKiB));
        minimalPeaks.push_back(mib(minimal.peakKiB));
        ratios.push_back(ratio);
        sameLibsPeaks.push_back(mib(sameLibs.peakKiB));
        sameLibsRatios.push_back(double(program.peakKiB) / double(sameLibs.peakKiB));
        std::printf("  run %d: %.1f ms (%.1f ms beyond the 2000 ms minimum); peak %.1f MiB, minimal %.1f MiB, "
                    "ratio %.3f\n",
                    run + 1, program.shownMs, program.shownMs - 2000.0, mib(program.peakKiB), mib(minimal.peakKiB),
                    ratio);
    }
    if (!times.empty()) {
        std::printf("  median %.1f ms, min %.1f ms\n", median(times), *std::min_element(times.begin(), times.end()));
        std::printf("  peak memory median %.1f MiB beside minimal %.1f MiB: ratio %.3f (median of the runs' ratios)\n",
                    median(programPeaks), median(minimalPeaks), median(ratios));
        std::printf("  peak memory median %.1f MiB beside minimal with the same Qt libraries (Widgets, Network, "
                    "SerialPort) %.1f MiB: ratio %.3f (median of the runs' ratios)\n",
                    median(programPeaks), median(sameLibsPeaks), median(sameLibsRatios));
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(kChildVariable))
        return runChild(argc, argv);

    // Removed when main returns; the children all run inside benchStart, before that.
    QTemporaryDir dir;
    const QString appFolder = dir.path() + QStringLiteral("/app");
    const QString configFolder = dir.path() + QStringLiteral("/config");
    QDir().mkpath(appFolder);
    QDir().mkpath(configFolder);
    QFile(appFolder + QStringLiteral("/qlod.osx")).open(QIODevice::WriteOnly);
    // Set before the App exists and before ReadPrefs, so that this process's settings come from
    // the temporary folder.
    qputenv("XDG_CONFIG_HOME", configFolder.toLocal8Bit());

    App app(argc, argv);
    MemoryRegistryHive registry;
    prepareApp(app, registry, appFolder);
    Menus::SetApplicationMenuBar(MenuBar1::instance());
    ScriptedDialogs noUser;   // a dialog that should not come is answered, not waited for
    app.ReadPrefs();
    benchDetection(app);
    // Any dialog recorded during detection is reported here rather than waited for.
    if (!noUser.boxes.isEmpty() || !noUser.dialogs.isEmpty())
        std::printf("  (unexpected dialogs: %lld boxes, %lld message dialogs)\n", qlonglong(noUser.boxes.size()),
                    qlonglong(noUser.dialogs.size()));
    benchStart(appFolder, configFolder);
    return 0;
}
