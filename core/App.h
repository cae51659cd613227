#pragma once
// The application object: lives for the whole run and holds the port lists, the target
// state, the loader's location and the settings fields.
#include <QApplication>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <QString>
#include <QStringList>
#include <functional>

#include "core/Preferences.h"
#include "core/SerialPorts.h"

class DesktopRegistryHive;
class Port;
class RegistryHive;

class App : public QApplication
{
    Q_OBJECT
public:
    App(int &argc, char **argv);
    ~App() override;

    // The registered application object.
    static App *instance();

    // Fields, in their declared order.
    QString Pref_Version;
    QString Pref_ExecutableFile;
    WindowSettings Pref_WinHelp{0, 0, 0, 0};
    WindowSettings Pref_WinMain{0, 0, 0, 0};
    QList<QString> PortNames;
    QList<SerialPortDescription> Ports;
    QList<QString> PortPaths;
    Port *mPort = nullptr;
    int TargetPort = 0;
    QString TargetVersion;
    QString qlodPath;              // empty: no file reference
    int Pref_DetectionTimeout = 0;
    int Pref_Port = 0;

    // Events.
    void Event_Open();
    void Event_Close();
    void Event_OpenDocument(const QString &path);

    // Binds the five application-level menu commands below by item name.
    static void ApplicationAddMenuHandlers();
    // Application-level menu commands; each handles its command and returns true.
    bool AppleAbout_Action();
    bool HelpHelp_Action();
    bool HelpVisitWebsite_Action();
    bool FilePreferences_Action();
    bool HelpCheckforUpdate_Action();

    // Settings.
    void ReadPrefs();
    // True when the settings file was written. When writing the file itself failed, error
    // (when given) names the file and the system's reason in one sentence; it stays empty
    // when the settings store has already shown its own message.
    bool WritePrefs(QString *error = nullptr);

    void GetSerialPorts();
    void AssociateFileType();
    // The program's name as a user sees it; the desktop association's name for the program.
    static QString DisplayName();
    // The hive AssociateFileType registers into unless Registry names another.
    static DesktopRegistryHive &DesktopHive();

    // Open-document requests: a file to check as a system file. Requests that come before the
    // application's Open handling has completed wait, and are handed on by OpenMainWindow (a
    // window or box waiting for the user's answer meanwhile comes forward); one that comes
    // while another is being checked waits its turn.
    void RequestDocument(const QString &path);
    // Brings a window or box that waits for the user's answer forward; else, once the
    // application has opened, the window that was last in front.
    void ShowFrontWindow();
    // The window that comes forward then, of the given windows: the one last in front while it
    // is shown, else the main window, else the first one shown; none when none is shown.
    QWidget *FrontWindow(const QWidgetList &windows) const;
    // After the application's Open handling: opens the main window, then hands on the waiting
    // open-document requests in the order they came.
    void OpenMainWindow();
    // True once the application's Open handling has completed without a quit.
    bool HasOpened() const { return mOpened; }

    // Quit with an exit code. A quit requested while opening ends the opening at once.
    void Quit(int exitCode = 0);
    bool QuitRequested() const { return mQuitRequested; }

    // Facilities that tests and the screens tool replace; each defaults to the real one.
    std::function<QList<SerialPortDescription>()> PortLister;  // the computer's serial ports
    std::function<bool()> ShiftKeyDown;                        // the Shift key's state now
    std::function<double()> NowMs;                             // microsecond clock / 1000
    std::function<void(int)> SleepMs;                          // sleep the thread
    std::function<QString()> ExecutablePath;                   // the program's own file
    std::function<RegistryHive *()> Registry;                  // where AssociateFileType registers
    std::function<Port *(QObject *parent)> NewPort;            // the detection's port

private:
    void HandWaitingDocuments();

    bool mQuitRequested = false;
    bool mOpened = false;
    QStringList mWaitingDocuments;
    bool mHandingDocuments = false;
    QPointer<QWidget> mFrontWindow;
};
