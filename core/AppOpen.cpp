// The application's Open handling: splash, settings, serial ports, target detection and
// the loader tool's location.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

#include "core/App.h"
#include "core/Startup.h"
#include "core/Warning.h"
#include "link/Packet.h"
#include "link/Port.h"
#include "platform/Dialogs.h"
#include "platform/Menus.h"
#include "ui/WinSplash.h"

namespace {

// Bare name looked for beside the executable; both missing-loader warnings quote it.
const QString kLoaderName = QStringLiteral("qlod.osx");
// Least time the splash stays up, counted from the start of Event_Open.
const double kSplashMinimumMs = 2000.0;

// The line to every probed port: 9600 baud, 8 data bits, no parity, one stop bit, DTR low,
// and DTR left low when the port closes.
void holdDTRLow(Port *port)
{
    port->setKeepDTROnClose(true);
    port->setDTR(false);
}

} // namespace

void App::Event_Open()
{
    // Taken before the splash is built, so the time spent showing it counts toward the minimum.
    const double start = NowMs();

    // Closed and deleted once the detection is over; a quit before that leaves it to the end
    // of the run.
    auto *splash = new WinSplash;
    splash->Show(true);
    splash->repaint();

    if (MenuItem *about = ::AppleAbout())
        about->SetCaption(QStringLiteral("&About Brenik OS Updater"));

    setQuitOnLastWindowClosed(true);

    ReadPrefs();

    splash->UpdateProgress(QStringLiteral("Detecting Target..."), -1);

    GetSerialPorts();
    // GetSerialPorts calls Quit(0) when no ports exist; without this return the probe loop would
    // run over empty lists.
    if (QuitRequested())
        return;

    mPort = NewPort(this);

    Packet request;
    request.OPCode(Packet::OP_GET_VERSION);

    // -1 means no port has answered; after the loop it selects the manual-selection path.
    TargetPort = -1;
    TargetVersion.clear();

    holdDTRLow(mPort);

    const int last = int(Ports.size()) - 1;
    for (int i = 0; i <= last; ++i) {
        // With three ports, last is 2 and port 1 shows 50 percent; a single port shows 0, which
        // avoids a division by zero.
        const int percent = last > 0 ? int(double(100 * i) / double(last)) : 0;
        splash->UpdateProgress(QStringLiteral("Detecting Target: ") + PortNames.at(i) + QStringLiteral("..."), percent);

        holdDTRLow(mPort);
        mPort->setPortName(Ports.at(i).DevicePath);
        mPort->setBaudRate(QSerialPort::Baud9600);
        mPort->setDataBits(QSerialPort::Data8);
        mPort->setParity(QSerialPort::NoParity);
        mPort->setStopBits(QSerialPort::OneStop);

        if (mPort->open(QIODevice::ReadWrite)) {
            holdDTRLow(mPort);
            const PacketRef reply = mPort->Write(request, Pref_DetectionTimeout);
            mPort->close();
            // Only an ACK_SUCCESS reply marks the target; no reply or another opcode moves on to
            // the next port, and the first match ends the scan.
            if (reply && reply->OPCode() == Packet::ACK_SUCCESS) {
                // The target's text as its bytes came, one character per byte.
                TargetVersion = QString::fromLatin1(reply->Data()->bytes());
                TargetPort = i;
                break;
            }
        }
        QCoreApplication::processEvents();
    }

    splash->UpdateProgress(QStringLiteral("Detecting Target..."), 100);

    const double remaining = kSplashMinimumMs - (NowMs() - start);
    // The 1 ms floor skips a sleep that would truncate to zero: after 1500 ms of detection it
    // sleeps 500 ms, after 2500 ms not at all.
    if (remaining >= 1.0)
        SleepMs(int(remaining));

    splash->close();
    delete splash;

    if (TargetPort < 0) {
        // The saved port is kept only while it indexes the current list: with two ports (last 1) a
        // stored 3 becomes 0.
        TargetPort = (Pref_Port >= 0 && Pref_Port <= last) ? Pref_Port : 0;

        Dialogs::MessageDialogRequest dialog;
        dialog.icon = Dialogs::Icon::Caution;
        dialog.message = QStringLiteral("No System was detected.");
        dialog.explanation = QStringLiteral("Make sure the the system is powered and connected properly.")
                             + Dialogs::EndOfLine()
                             + QStringLiteral(" Press \"Continue\" to manually select a port.");
        dialog.action = {QStringLiteral("Continue"), true};
        dialog.cancel = {QStringLiteral("Quit"), true};
        // Any answer but Continue ends the program before the loader is looked for.
        if (Dialogs::ShowMessageDialog(dialog) != Dialogs::Pressed::Action) {
            Quit(0);
            return;
        }
    }

    // The loader tool is looked for by its bare name in the application's folder.
    const QString executable = ExecutablePath();
    // An empty executable path leaves qlodPath empty, which the next check reports.
    qlodPath = executable.isEmpty() ? QString() : QFileInfo(executable).absoluteDir().absoluteFilePath(kLoaderName);
    if (qlodPath.isEmpty()) {
        ShowWarning(QStringLiteral("Error locating qlod.osx"),
                    QStringLiteral("Make sure that ") + kLoaderName + QStringLiteral(" is properly installed."));
        Quit(0);
        return;
    }
    // A path that could be formed but names no file gets its own message, naming the folder
    // searched.
    if (!QFileInfo::exists(qlodPath)) {
        ShowWarning(QStringLiteral("qlod.osx not found."),
                    QStringLiteral("Make sure that ") + kLoaderName + QStringLiteral(" is properly installed in ")
                        + QFileInfo(qlodPath).absolutePath());
        Quit(0);
        return;
    }
}

void App::GetSerialPorts()
{
    const QList<SerialPortDescription> system = PortLister();
    const int n = int(system.size()) - 1;
    if (n < 0) {
        // Every pushed override cursor is popped so that the warning shows the normal pointer.
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
        ShowWarning(QStringLiteral("No Serial Ports found."),
                    QStringLiteral("Your system currently does not have any serial ports. Unless at least one serial "
                                   "port is added to the system, this application will not be usable."));
        Quit(0);
        return;
    }

    // Ports, PortNames and PortPaths share length and order, so one index names the same port in
    // each, as Event_Open's loop assumes.
    Ports.resize(n + 1);
    PortNames.resize(n + 1);
    PortPaths.resize(n + 1);
    for (int i = 0; i <= n; ++i) {
        Ports[i] = system.at(i);
        PortNames[i] = system.at(i).DisplayName;
        PortPaths[i] = system.at(i).DevicePath;
        QCoreApplication::processEvents();
    }
}
