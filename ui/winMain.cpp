/*
 * Builds the main window and does its one job: accepting a system file and handing it, with the
 * chosen port, to the loader tool. The controls are made once in CreateControls0. Event_Open, run
 * once from Open, applies the saved placement and fills the version and the port list from App. A
 * file comes from the Load File button, the File Open command or a drop, and all three end in
 * ReadFolderItem, which alone sets SystemFile and enables the upload buttons and menu items. An
 * upload builds the loader's command line, runs it through WinShell until it ends, and then
 * reports either the exit code or the output.
 */
#include "ui/winMain.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextEdit>

#include "core/App.h"
#include "core/FileTypes1.h"
#include "core/MenuBar1.h"
#include "core/Preferences.h"
#include "core/Warning.h"
#include "platform/Dialogs.h"
#include "platform/Menus.h"
#include "platform/Shell.h"
#include "platform/ShellQuote.h"
#include "ui/Pictures.h"
#include "ui/WindowKit.h"
#include "ui/winPrefs.h"

// QPointer clears this once the window, which is deleted on close, is gone.
QPointer<winMain> winMain::sInstance;

namespace {

// The size of the content area; the window adds the menu bar's height on top.
const int kContentWidth = 430;
const int kContentHeight = 270;

// The one length a system file may have, compared with the file's whole length.
const qint64 kSystemFileLength = 32768;

// The first item of a drag when it is a local file of the system file type; empty otherwise.
QString draggedSystemFile(const QMimeData *data)
{
    // Only a drag that carries URLs can bring a file; anything else gives an empty string, which
    // every caller treats as a refusal.
    if (!data || !data->hasUrls())
        return QString();
    const QList<QUrl> urls = data->urls();
    if (urls.isEmpty() || !urls.constFirst().isLocalFile())
        return QString();
    const QString path = urls.constFirst().toLocalFile();
    // Only the first URL is looked at. Any extension of the file type matches, ignoring case, and
    // the path must be longer than the extension, so a bare extension is not taken as a file name.
    for (const QString &extension : FileTypes1::BrenikSystemFile().Extensions)
        if (path.endsWith(extension, Qt::CaseInsensitive) && path.size() > extension.size())
            return path;
    return QString();
}

// The small system font, italic, as the version, port and file fields show it.
QFont smallSystemItalicFont()
{
    QFont font = SmallSystemFont();
    font.setItalic(true);
    return font;
}

// Black text where the window shows it black (static texts, fields, the bevel button).
void setBlackText(QWidget *widget)
{
    QPalette palette = widget->palette();
    // Inactive is set along with Active so the text stays black when the window loses focus;
    // dimWhileInactive later derives its Inactive colours from these.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Active, role, Qt::black);
        palette.setColor(QPalette::Inactive, role, Qt::black);
    }
    widget->setPalette(palette);
}

// While the window is inactive, a control's texts are drawn dimmed: a little more than a
// third of the way from their colour towards the background behind them.
void dimWhileInactive(QWidget *widget)
{
    struct Pair { QPalette::ColorRole text, background; };
    const Pair pairs[] = {{QPalette::WindowText, QPalette::Window}, {QPalette::Text, QPalette::Base},
                          {QPalette::ButtonText, QPalette::Button}, {QPalette::HighlightedText, QPalette::Base}};
    QPalette palette = widget->palette();
    for (const Pair &pair : pairs) {
        // HighlightedText takes its inactive colour from the normal text, so selected text dims
        // like the rest.
        const QColor text = palette.color(QPalette::Active, pair.text == QPalette::HighlightedText ? QPalette::Text : pair.text);
        const QColor background = palette.color(QPalette::Active, pair.background);
        // Three parts text to two parts background, which moves the colour 40 percent of the way:
        // black 0 on a background of 185 gives (0 * 3 + 185 * 2) / 5 = 74.
        const auto mix = [](int a, int b) { return (a * 3 + b * 2) / 5; };
        palette.setColor(QPalette::Inactive, pair.text,
                         QColor(mix(text.red(), background.red()), mix(text.green(), background.green()),
                                mix(text.blue(), background.blue())));
    }
    widget->setPalette(palette);
}

QLabel *makeLabel(QWidget *parent, const char *name, const QRect &rect, const QString &text)
{
    // Labels are single-line and vertically centred in their 20-pixel-high boxes.
    QLabel *label = MakeLabel(parent, QLatin1String(name), rect, SystemFont(), Qt::AlignLeft | Qt::AlignVCenter, false);
    label->setText(text);
    setBlackText(label);
    return label;
}

// A read-only field in the small system font, italic, on the grey background.
QTextEdit *makeField(QWidget *parent, const char *name, const QRect &rect, bool verticalScrollBar)
{
    // The last argument turns on the focus ring, so whichever field has the focus shows it.
    QTextEdit *field = MakeTextArea(parent, QLatin1String(name), rect, smallSystemItalicFont(),
                                    QColor(0xB9, 0xB9, 0xB9), verticalScrollBar, true);
    // Dimmed but still readable on the grey while an upload locks the window.
    QPalette palette = field->palette();
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x6E, 0x6E, 0x6E));
    field->setPalette(palette);
    return field;
}

} // namespace

winMain *winMain::instance()
{
    // A window that has closed but is not yet deleted is also replaced.
    if (!sInstance || sInstance->mClosed) {
        sInstance = new winMain;
        // If the application's opening has not completed, the window is built here but neither
        // filled nor shown.
        if (App::instance()->HasOpened())
            sInstance->Open();
    }
    return sInstance;
}

winMain::winMain()
    : QWidget(nullptr)
{
    setAttribute(Qt::WA_DeleteOnClose);
    Layout();
    CreateControls();
    AddMenuHandlers();
    // The menu framework calls Event_EnableMenuItems on its enabling passes; ReadFolderItem starts
    // one each time the accepted file changes.
    Menus::SetEnableMenuItemsHandler(this, [this] { Event_EnableMenuItems(); });
}

void winMain::Layout()
{
    setObjectName(QStringLiteral("winMain"));
    // The shared menu bar is fetched before the content is laid out; Item() looks up menu items
    // through it and returns null when it is missing.
    mMenuBar = MenuBar1::instance();
    mContent = AddMenuBarAndContent(this, &mQMenuBar);
    mContent->setFixedSize(kContentWidth, kContentHeight);

    setWindowTitle(QStringLiteral("Brenik OS Updater"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);
    // 430 by 270 content plus the menu bar; Event_Open later fixes this size as both the minimum
    // and the maximum.
    resize(kContentWidth, kContentHeight + mQMenuBar->sizeHint().height());
}

void winMain::CreateControls()
{
    CreateControls0();
}

void winMain::CreateControls0()
{
    QWidget *c = mContent;

    // Runs the loader tool for the uploads; it shows nothing.
    WinShell = new Shell(this);
    WinShell->setObjectName(QStringLiteral("WinShell"));
    connect(WinShell, &QProcess::readyRead, this, [this] { WinShell_DataAvailable(); });
    connect(WinShell, &QProcess::finished, this, [this] { WinShell_Completed(); });

    labVersion = makeLabel(c, "labVersion", QRect(20, 14, 172, 20), QStringLiteral("Target System Version:"));
    txtVersion = makeField(c, "txtVersion", QRect(20, 37, 273, 20), false);

    popPort = new QComboBox(c);
    popPort->setObjectName(QStringLiteral("popPort"));
    popPort->setGeometry(20, 94, 273, 20);
    popPort->setFont(smallSystemItalicFont());
    // Every index change, including the one caused by the first item added to an empty list,
    // writes the index to App::TargetPort; Event_Open blocks these signals while it refills the
    // list.
    connect(popPort, &QComboBox::currentIndexChanged, this, [this] { popPort_Change(); });

    labPort = makeLabel(c, "labPort", QRect(20, 71, 172, 20), QStringLiteral("Target System Port:"));
    txtFile = makeField(c, "txtFile", QRect(20, 150, 273, 40), true);
    labFile = makeLabel(c, "labFile", QRect(20, 128, 172, 20), QStringLiteral("Brenik System File:"));

    btnLoadFile = MakeButton(c, QStringLiteral("btnLoadFile"), QRect(305, 151, 105, 22), QStringLiteral("Load File..."));
    // Takes no focus, so the Load File button stays out of the tab chain set below.
    btnLoadFile->setFocusPolicy(Qt::NoFocus);
    btnLoadFile->setFlat(false);
    setBlackText(btnLoadFile);
    connect(btnLoadFile, &QPushButton::clicked, this, [this] { btnLoadFile_Action(); });

    cvLogo = new QLabel(c);
    cvLogo->setObjectName(QStringLiteral("cvLogo"));
    const QPixmap logo = ::AboutIcon();
    // Without the picture, the logo label stays empty.
    if (!logo.isNull())
        cvLogo->setPixmap(logo);
    cvLogo->setGeometry(325, 27, 64, 64);
    cvLogo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    cvLogo->setFocusPolicy(Qt::NoFocus);

    btnUploadToEEPROM = MakeButton(c, QStringLiteral("btnUploadToEEPROM"), QRect(251, 230, 159, 20), QStringLiteral("Upload to EEPROM"));
    // Both upload buttons stay disabled until ReadFolderItem accepts a file.
    btnUploadToEEPROM->setEnabled(false);
    connect(btnUploadToEEPROM, &QPushButton::clicked, this, [this] { btnUploadToEEPROM_Action(); });
    btnUploadToRAM = MakeButton(c, QStringLiteral("btnUploadToRAM"), QRect(80, 230, 159, 20), QStringLiteral("Upload to RAM"));
    btnUploadToRAM->setEnabled(false);
    connect(btnUploadToRAM, &QPushButton::clicked, this, [this] { btnUploadToRAM_Action(); });

    // Must run after every control has its final palette, since the dimmed colours are derived
    // from the current active text and background colours.
    for (QWidget *control : LockedControls())
        dimWhileInactive(control);

    // Tab goes version, port, file, then EEPROM and RAM; the labels and the Load File button are
    // not in the chain.
    setTabOrder(txtVersion, popPort);
    setTabOrder(popPort, txtFile);
    setTabOrder(txtFile, btnUploadToEEPROM);
    setTabOrder(btnUploadToEEPROM, btnUploadToRAM);
}

// The loader's output is read once, after it has ended.
void winMain::WinShell_DataAvailable() {}
void winMain::WinShell_Completed() {}

void winMain::popPort_Change()
{
    // An index into App's port lists; CommandLine reads the port path at the same index.
    App::instance()->TargetPort = popPort->currentIndex();
}

void winMain::btnLoadFile_Action()
{
    DoOpen();
}

void winMain::btnUploadToEEPROM_Action()
{
    // The button path locks the nine controls around the upload, which runs to its end before
    // EnableGUI. Since the buttons can only be clicked with a file accepted, re-enabling all of
    // them restores the earlier state. The menu commands below run the same uploads without this
    // locking.
    DisableGUI();
    UploadToEEPROM();
    EnableGUI();
}

void winMain::btnUploadToRAM_Action()
{
    DisableGUI();
    UploadToRAM();
    EnableGUI();
}

MenuItem *winMain::Item(const char *name) const
{
    // Null when there is no menu bar or no item of that name, so callers check before use.
    return mMenuBar ? mMenuBar->FindItem(QLatin1String(name)) : nullptr;
}

MenuItem *winMain::HelpMenu() const { return Item("HelpMenu"); }
MenuItem *winMain::AppleAbout() const { return Item("AppleAbout"); }
MenuItem *winMain::UntitledSeparator1() const { return Item("UntitledSeparator1"); }
MenuItem *winMain::HelpVisitWebsite() const { return Item("HelpVisitWebsite"); }
MenuItem *winMain::HelpCheckforUpdate() const { return Item("HelpCheckforUpdate"); }
MenuItem *winMain::UntitledSeparator0() const { return Item("UntitledSeparator0"); }
MenuItem *winMain::HelpHelp() const { return Item("HelpHelp"); }
MenuItem *winMain::SystemMenu() const { return Item("SystemMenu"); }
MenuItem *winMain::SystemUploadtoEEPROM() const { return Item("SystemUploadtoEEPROM"); }
MenuItem *winMain::SystemUploadtoRAM() const { return Item("SystemUploadtoRAM"); }
MenuItem *winMain::EditMenu() const { return Item("EditMenu"); }
MenuItem *winMain::EditSelectAll() const { return Item("EditSelectAll"); }
MenuItem *winMain::UntitledMenu0() const { return Item("UntitledMenu0"); }
MenuItem *winMain::EditClear() const { return Item("EditClear"); }
MenuItem *winMain::EditPaste() const { return Item("EditPaste"); }
MenuItem *winMain::EditCopy() const { return Item("EditCopy"); }
MenuItem *winMain::EditCut() const { return Item("EditCut"); }
MenuItem *winMain::UntitledMenu1() const { return Item("UntitledMenu1"); }
MenuItem *winMain::EditUndo() const { return Item("EditUndo"); }
MenuItem *winMain::FileMenu() const { return Item("FileMenu"); }
MenuItem *winMain::FileQuit() const { return Item("FileQuit"); }
MenuItem *winMain::UntitledSeparator3() const { return Item("UntitledSeparator3"); }
MenuItem *winMain::FilePreferences() const { return Item("FilePreferences"); }
MenuItem *winMain::UntitledSeparator2() const { return Item("UntitledSeparator2"); }
MenuItem *winMain::FileCloseWindow() const { return Item("FileCloseWindow"); }
MenuItem *winMain::FileOpen() const { return Item("FileOpen"); }

void winMain::AddMenuHandlers()
{
    Menus::BindWindowHandler(this, QStringLiteral("FileCloseWindow"), [this] { return FileCloseWindow_Action(); });
    Menus::BindWindowHandler(this, QStringLiteral("FilePreferences"), [this] { return FilePreferences_Action(); });
    Menus::BindWindowHandler(this, QStringLiteral("FileOpen"), [this] { return FileOpen_Action(); });
    Menus::BindWindowHandler(this, QStringLiteral("SystemUploadtoEEPROM"),
                             [this] { return SystemUploadtoEEPROM_Action(); });
    Menus::BindWindowHandler(this, QStringLiteral("SystemUploadtoRAM"), [this] { return SystemUploadtoRAM_Action(); });
}

void winMain::Event_Open()
{
    App *app = App::instance();

    // The window keeps the size it was built with.
    setMinimumSize(size());
    setMaximumSize(size());

    // Applied after the size is fixed, so a saved placement can move the window, while Qt clamps
    // any other size to the built one.
    Preferences::ApplyWindowSettings(app->Pref_WinMain, this);

    // The version is shown only when a port is chosen.
    if (app->TargetPort >= 0)
        txtVersion->setPlainText(app->TargetVersion);

    // Filling and selecting must not store another port than the one chosen.
    const QSignalBlocker blocker(popPort);
    popPort->clear();
    // Adds one item per entry of Ports, each named from PortPaths at the same index; QList::value
    // gives an empty name wherever PortPaths is shorter.
    for (int i = 0; i <= app->Ports.size() - 1; ++i)
        popPort->addItem(app->PortPaths.value(i));
    // A stored index outside the list selects nothing, and with signals blocked, App::TargetPort
    // keeps its value.
    popPort->setCurrentIndex(app->TargetPort >= 0 && app->TargetPort < popPort->count() ? app->TargetPort : -1);

    // Drops are accepted only from this point on, once the window has opened.
    setAcceptDrops(true);
}

void winMain::Event_Close()
{
    App::instance()->Pref_WinMain = Preferences::CreateWindowSettings(this);
}

void winMain::Event_EnableMenuItems()
{
    // Without an accepted file the pass enables nothing; it only ever turns the two System items
    // on.
    if (SystemFile.isEmpty())
        return;
    if (MenuItem *item = SystemUploadtoRAM())
        item->setEnabled(true);
    if (MenuItem *item = SystemUploadtoEEPROM())
        item->setEnabled(true);
}

void winMain::Event_DropObject(const QString &file, int action)
{
    Q_UNUSED(action);
    // An empty path never reaches the check, so a drop cannot clear the accepted file.
    if (!file.isEmpty())
        ReadFolderItem(file);
}

bool winMain::FileCloseWindow_Action()
{
    close();
    return true;
}

bool winMain::FilePreferences_Action()
{
    winPrefs::instance()->ShowSheet(this);
    return true;
}

bool winMain::FileOpen_Action()
{
    DoOpen();
    return true;
}

bool winMain::SystemUploadtoEEPROM_Action()
{
    UploadToEEPROM();
    return true;
}

bool winMain::SystemUploadtoRAM_Action()
{
    UploadToRAM();
    return true;
}

// The loader, " -d ", the target port's device, the mode option and the system file, with
// nothing else.
QString winMain::CommandLine(const QString &mode) const
{
    const App *app = App::instance();
    // With mode " -p3 ", the result reads loader -d port -p3 file, with each path escaped for the
    // shell; a TargetPort outside PortPaths yields an empty port path, which is escaped as it is.
    return ShellEscaped(app->qlodPath) + QStringLiteral(" -d ") + ShellEscaped(app->PortPaths.value(app->TargetPort))
           + mode + ShellEscaped(SystemFile);
}

void winMain::UploadToEEPROM()
{
    ExecuteShellCommand(CommandLine(QStringLiteral(" -p3 ")));
}

void winMain::UploadToRAM()
{
    ExecuteShellCommand(CommandLine(QStringLiteral(" -p1 ")));
}

void winMain::ReadFolderItem(const QString &file)
{
    const QFileInfo info(file);
    // The checks run in order: no path or no regular file first, then the exact length. Only the
    // accepted case returns early; every refusal falls through to the clearing below.
    if (file.isEmpty() || !info.isFile()) {
        ShowWarning(QStringLiteral("Error loading system file"), QStringLiteral("The file could not be read."));
    } else if (info.size() == kSystemFileLength) {
        SystemFile = info.absoluteFilePath();
        btnUploadToRAM->setEnabled(true);
        btnUploadToEEPROM->setEnabled(true);
        // The field shows the path escaped, the same way it goes into the command line.
        txtFile->setPlainText(ShellEscaped(SystemFile));
        // The System items and their shortcuts follow at once, not at the next menu opening.
        Menus::RunEnablingPass();
        return;
    } else {
        ShowWarning(QStringLiteral("Invalid System File"), QStringLiteral("The file size is incorrect."));
    }

    // A refused file also drops any file accepted before it, so the buttons and menu items never
    // point at the old one.
    SystemFile.clear();
    btnUploadToRAM->setEnabled(false);
    btnUploadToEEPROM->setEnabled(false);
    txtFile->clear();
    Menus::RunEnablingPass();
}

void winMain::ExecuteShellCommand(const QString &commandLine)
{
    WinShell->Execute(commandLine);
    // Read once Execute has returned; a non-zero code brings a warning with the number, and zero
    // shows the loader's output.
    const qint32 code = WinShell->ExitCode();
    if (code != 0)
        ShowWarning(QStringLiteral("Shell Erro"), QStringLiteral("Error cod: ") + QString::number(code));
    else
        Dialogs::MsgBox(WinShell->Output());
}

void winMain::DoOpen()
{
    const FileType &type = FileTypes1::BrenikSystemFile();
    Dialogs::OpenFileRequest request;
    request.title = QStringLiteral("Open Brenik System File");
    request.prompt = QStringLiteral("Select a system file to be opened");
    request.actionCaption = QStringLiteral("Open");
    request.filterName = type.Name;
    request.extensions = type.Extensions;
    const QString file = Dialogs::GetOpenFile(request, this);
    // An empty result from the dialog leaves the current file as it is, whereas ReadFolderItem
    // treats an empty path as unreadable.
    if (!file.isEmpty())
        ReadFolderItem(file);
}

void winMain::DisableGUI()
{
    SetGUIEnabled(false);
}

void winMain::EnableGUI()
{
    SetGUIEnabled(true);
}

QList<QWidget *> winMain::LockedControls() const
{
    // The logo is not in this list, so it neither locks nor dims.
    return {txtFile, txtVersion, popPort, labFile, labPort, labVersion, btnLoadFile, btnUploadToEEPROM, btnUploadToRAM};
}

void winMain::SetGUIEnabled(bool enabled)
{
    for (QWidget *control : LockedControls())
        control->setEnabled(enabled);
    // Drawn now: while the loader runs, the event loop does not.
    repaint();
}

void winMain::Open()
{
    // mOpened makes Event_Open run once however often Open is called; show() runs on every call.
    if (!mOpened) {
        mOpened = true;
        Event_Open();
    }
    show();
}

void winMain::dragEnterEvent(QDragEnterEvent *event)
{
    // Accepted in both the enter and the move events, so the drop is offered over the whole
    // window; dropEvent checks the data again.
    if (!draggedSystemFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void winMain::dragMoveEvent(QDragMoveEvent *event)
{
    if (!draggedSystemFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void winMain::dropEvent(QDropEvent *event)
{
    const QString file = draggedSystemFile(event->mimeData());
    if (file.isEmpty())
        return;
    // The dropped file goes through the same check as an opened one.
    event->acceptProposedAction();
    Event_DropObject(file, int(event->dropAction()));
}

void winMain::closeEvent(QCloseEvent *event)
{
    // A window that never opened holds no placement of the user's: keep the saved one.
    if (mOpened && !mClosed)
        Event_Close();
    // Set even for a window that never opened, so instance() builds a new one next time.
    mClosed = true;
    event->accept();
}
