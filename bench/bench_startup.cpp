// Start-up figures:
//   1. detection time with N silent pseudo-terminal ports before one answering target,
//      beside the floor N x the detection time-out + the target's reply time;
//   2. time from process start to the main window shown, beside the 2000 ms splash minimum.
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
#include "support/PtyTarget.h"
#include "support/ScriptedDialogs.h"
#include "ui/WinSplash.h"
#include "ui/winMain.h"

namespace {

const char *kChildVariable = "BRENIK_BENCH_STARTUP_CHILD";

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
    QElapsedTimer clock;
    double firstProbe = -1, done = -1;

protected:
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
        if (done < 0 && firstProbe >= 0 && text == QLatin1String("Detecting Target...") && bar->value() == 100)
            done = now;
        return false;
    }
};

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
    for (int i = 0; i < 30; ++i) {
        port.setPortName(target.devicePath());
        port.setBaudRate(QSerialPort::Baud9600);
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
    app.SleepMs = [](int) {};   // the splash minimum is measured below, in a whole start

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
        app.PortLister = [ports] { return ports; };
        probes.firstProbe = probes.done = -1;
        probes.clock.start();
        app.Event_Open();
        const double total = probes.clock.nsecsElapsed() / 1.0e6;
        const double detection = probes.done - probes.firstProbe;
        const double floor = n * double(app.Pref_DetectionTimeout) + reply;
        if (app.TargetPort != n)
            std::printf("  (N=%d: target not found, TargetPort %d)\n", n, app.TargetPort);
        std::printf("%8d %14.1f %12.1f %8.3f %16.1f\n", n, detection, floor, detection / floor, total);
    }
    app.removeEventFilter(&probes);
}

// Child: one whole start with the real clock and sleep; prints when the main window shows.
class ShownReporter : public QObject
{
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<winMain *>(watched)) {
            std::printf("SHOWN\n");
            std::fflush(stdout);
            QTimer::singleShot(0, static_cast<QWidget *>(watched), &QWidget::close);
        }
        return false;
    }
};

int runChild(int argc, char **argv)
{
    PtyTarget target;
    target.setDefaultResponse(PtyTarget::Reply(Packet::ACK_SUCCESS, "Brenik OS 2.5"));
    App app(argc, argv);
    MemoryRegistryHive registry;
    prepareApp(app, registry, qEnvironmentVariable("BRENIK_BENCH_APP_FOLDER"));
    const QList<SerialPortDescription> ports{{QStringLiteral("pty0"), target.devicePath()}};
    app.PortLister = [ports] { return ports; };
    ShownReporter reporter;
    app.installEventFilter(&reporter);
    Startup::Run(app);
    return Startup::Exec(app);
}

void benchStart(const QString &appFolder, const QString &configFolder)
{
    std::printf("\nProcess start to main window shown (one answering target; splash minimum 2000 ms)\n");
    std::vector<double> times;
    for (int run = 0; run < 5; ++run) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
        env.insert(QStringLiteral("BRENIK_BENCH_APP_FOLDER"), appFolder);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configFolder);
        child.setProcessEnvironment(env);
        QElapsedTimer t;
        t.start();
        child.start(QCoreApplication::applicationFilePath());
        double shown = -1;
        while (child.state() != QProcess::NotRunning && t.elapsed() < 20000) {
            if (child.waitForReadyRead(50) && child.readAllStandardOutput().contains("SHOWN") && shown < 0)
                shown = t.nsecsElapsed() / 1.0e6;
        }
        child.waitForFinished(5000);
        if (shown < 0) {
            std::printf("  run %d: main window not shown (exit %d)\n", run + 1, child.exitCode());
            continue;
        }
        times.push_back(shown);
        std::printf("  run %d: %.1f ms (%.1f ms beyond the 2000 ms minimum)\n", run + 1, shown, shown - 2000.0);
    }
    if (!times.empty())
        std::printf("  median %.1f ms, min %.1f ms\n", median(times), *std::min_element(times.begin(), times.end()));
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(kChildVariable))
        return runChild(argc, argv);

    QTemporaryDir dir;
    const QString appFolder = dir.path() + QStringLiteral("/app");
    const QString configFolder = dir.path() + QStringLiteral("/config");
    QDir().mkpath(appFolder);
    QDir().mkpath(configFolder);
    QFile(appFolder + QStringLiteral("/qlod.osx")).open(QIODevice::WriteOnly);
    qputenv("XDG_CONFIG_HOME", configFolder.toLocal8Bit());

    App app(argc, argv);
    MemoryRegistryHive registry;
    prepareApp(app, registry, appFolder);
    Menus::SetApplicationMenuBar(MenuBar1::instance());
    ScriptedDialogs noUser;   // a dialog that should not come is answered, not waited for
    app.ReadPrefs();
    benchDetection(app);
    if (!noUser.boxes.isEmpty() || !noUser.dialogs.isEmpty())
        std::printf("  (unexpected dialogs: %lld boxes, %lld message dialogs)\n", qlonglong(noUser.boxes.size()),
                    qlonglong(noUser.dialogs.size()));
    benchStart(appFolder, configFolder);
    return 0;
}
