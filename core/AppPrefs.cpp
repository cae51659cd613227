// The application's settings: read once at start-up, written at the preferences window's
// OK and at quit.
#include "core/AboutModule.h"
#include "core/App.h"
#include "core/Preferences.h"
#include "platform/Dialogs.h"

namespace {

// A store bound to the program's two files.
void Name(Preferences &store)
{
    store.Filename = QStringLiteral("BrenikOSUpdater_Prefs.plist");
    store.PagePrefsFilename = QStringLiteral("BrenikOSUpdater_PagePrefs.plist");
}

} // namespace

void App::ReadPrefs()
{
    Preferences store;
    Name(store);
    const bool read = store.ReadFile();

    if (read && ShiftKeyDown()) {
        const QString eol = Dialogs::EndOfLine();
        const int answer = Dialogs::MsgBox(
            QStringLiteral("Do you want to revert to the application default settings?") + eol + eol
                + QStringLiteral("The current application preferences will be overwritten."),
            Dialogs::MB_OKCancel + Dialogs::MB_IconQuestion, QStringLiteral("Brenik OS Updater - Reset Settings?"));
        if (answer == Dialogs::ID_OK) {
            store.DeleteFile();
            store.Clear();
            store.DeletePagePrefsFile();
        }
    }

    Pref_ExecutableFile = store.Get(QStringLiteral("ExecutableFile"), QString()).ToText();
    Pref_Version = store.Get(QStringLiteral("Pref_Version"), QString()).ToText();

    // A moved or updated program registers its file type again.
    const QString programPath = ExecutablePath();
    const QString version = AboutModule::ShortVersionString();
    if (Pref_ExecutableFile != programPath || Pref_Version != version) {
        Pref_ExecutableFile = programPath;
        Pref_Version = version;
        AssociateFileType();
    }

    Pref_WinMain = store.GetWin(QStringLiteral("Pref_WinMain"));
    Pref_WinHelp = store.GetWin(QStringLiteral("Pref_WinHelp"));
    Pref_DetectionTimeout = store.Get(QStringLiteral("Pref_DetectionTimeout"), 100).ToInt32();
    Pref_Port = store.Get(QStringLiteral("Pref_Port"), 0).ToInt32();

    // First run (or an unreadable file): write the defaults at once. A failure stays silent:
    // the next write tries again.
    if (!read)
        store.WriteFile();
}

bool App::WritePrefs(QString *error)
{
    Preferences store;
    Name(store);
    store.Put(QStringLiteral("ExecutableFile"), Pref_ExecutableFile);
    store.Put(QStringLiteral("Pref_Version"), Pref_Version);
    store.PutWin(QStringLiteral("Pref_WinMain"), Pref_WinMain);
    store.PutWin(QStringLiteral("Pref_WinHelp"), Pref_WinHelp);
    store.Put(QStringLiteral("Pref_DetectionTimeout"), Pref_DetectionTimeout);
    store.Put(QStringLiteral("Pref_Port"), Pref_Port);
    QString reason;
    if (store.WriteFile(&reason))
        return true;
    if (error && !reason.isEmpty())
        *error = QStringLiteral("The settings file \"%1\" could not be written: %2.")
                     .arg(Preferences::PathInPrefsFolder(store.Filename), reason);
    return false;
}

void App::Event_Close()
{
    Pref_Port = TargetPort;
    WritePrefs();   // at quit there is no one left to tell of a failure
}
