#pragma once
// The working window: the target's system version, the port of the target, the chosen
// system file and the two upload buttons.
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class MenuBar;
class MenuItem;
class QComboBox;
class QCloseEvent;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QLabel;
class QMenuBar;
class QPushButton;
class QTextEdit;
class Shell;

class winMain : public QWidget
{
    Q_OBJECT
public:
    // The main window that is open; when none is open, a new one is built, and opened at
    // once unless the application's own opening has not completed yet (at start-up the
    // start-up arrangement opens it afterwards).
    static winMain *instance();

    // The accepted system file; empty while none is accepted.
    QString SystemFile;

    // Controls, in the order they are created.
    Shell *WinShell = nullptr;
    QLabel *labVersion = nullptr;
    QTextEdit *txtVersion = nullptr;
    QComboBox *popPort = nullptr;
    QLabel *labPort = nullptr;
    QTextEdit *txtFile = nullptr;
    QLabel *labFile = nullptr;
    QPushButton *btnLoadFile = nullptr;
    QLabel *cvLogo = nullptr;
    QPushButton *btnUploadToEEPROM = nullptr;
    QPushButton *btnUploadToRAM = nullptr;

    // The area below the menu bar that holds the controls: 430 x 270.
    QWidget *Content() const { return mContent; }
    QMenuBar *WindowMenuBar() const { return mQMenuBar; }

    void WinShell_DataAvailable();
    void WinShell_Completed();
    void popPort_Change();
    void btnLoadFile_Action();
    void btnUploadToEEPROM_Action();
    void btnUploadToRAM_Action();

    // The menu items of the window's menu bar, looked up by their names.
    MenuItem *HelpMenu() const;
    MenuItem *AppleAbout() const;
    MenuItem *UntitledSeparator1() const;
    MenuItem *HelpVisitWebsite() const;
    MenuItem *HelpCheckforUpdate() const;
    MenuItem *UntitledSeparator0() const;
    MenuItem *HelpHelp() const;
    MenuItem *SystemMenu() const;
    MenuItem *SystemUploadtoEEPROM() const;
    MenuItem *SystemUploadtoRAM() const;
    MenuItem *EditMenu() const;
    MenuItem *EditSelectAll() const;
    MenuItem *UntitledMenu0() const;
    MenuItem *EditClear() const;
    MenuItem *EditPaste() const;
    MenuItem *EditCopy() const;
    MenuItem *EditCut() const;
    MenuItem *UntitledMenu1() const;
    MenuItem *EditUndo() const;
    MenuItem *FileMenu() const;
    MenuItem *FileQuit() const;
    MenuItem *UntitledSeparator3() const;
    MenuItem *FilePreferences() const;
    MenuItem *UntitledSeparator2() const;
    MenuItem *FileCloseWindow() const;
    MenuItem *FileOpen() const;

    void AddMenuHandlers();
    void Event_Open();
    void Event_Close();
    void Event_EnableMenuItems();
    // A file dropped on the window; empty when the dragged item carries none. The drop
    // action is not used.
    void Event_DropObject(const QString &file, int action);
    bool FileCloseWindow_Action();
    bool FilePreferences_Action();
    bool FileOpen_Action();
    bool SystemUploadtoEEPROM_Action();
    bool SystemUploadtoRAM_Action();
    void UploadToEEPROM();
    void UploadToRAM();

    // The check of a system file: exactly 32,768 bytes is accepted, anything else is refused
    // with a warning and leaves no file accepted. An empty path, or one that names no file,
    // is a file that could not be read.
    void ReadFolderItem(const QString &file);

    // Runs the command line through WinShell, waits for it to end and shows the outcome.
    void ExecuteShellCommand(const QString &commandLine);
    void DoOpen();
    void DisableGUI();
    void EnableGUI();

    // Raises the window's Open event once and shows the window.
    void Open();
    bool IsOpened() const { return mOpened; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    winMain();
    void Layout();
    void CreateControls();
    void CreateControls0();
    MenuItem *Item(const char *name) const;
    QString CommandLine(const QString &mode) const;
    // The nine controls an upload from a button locks, in the order it locks them; the same
    // ones dim while the window is inactive.
    QList<QWidget *> LockedControls() const;
    void SetGUIEnabled(bool enabled);

    MenuBar *mMenuBar = nullptr;
    QMenuBar *mQMenuBar = nullptr;
    QWidget *mContent = nullptr;
    bool mOpened = false;
    bool mClosed = false;

    static QPointer<winMain> sInstance;
};
