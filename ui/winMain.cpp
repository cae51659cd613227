#include "ui/winMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextEdit>
#include <QVBoxLayout>

#include "core/App.h"
#include "core/MenuBar1.h"
#include "core/Preferences.h"
#include "core/Startup.h"
#include "platform/Menus.h"
#include "ui/Pictures.h"

QPointer<winMain> winMain::sInstance;

namespace {

const int kContentWidth = 430;
const int kContentHeight = 270;

QFont systemFont()
{
    return QApplication::font();
}

// The small variant of the interface font, as the version, port and file fields use it.
QFont smallSystemItalicFont()
{
    QFont font = QApplication::font();
    if (font.pointSizeF() > 0)
        font.setPointSizeF(qMax(6.0, font.pointSizeF() - 2.0));
    else if (font.pixelSize() > 0)
        font.setPixelSize(qMax(8, font.pixelSize() - 2));
    font.setItalic(true);
    return font;
}

void setBlackText(QWidget *widget)
{
    QPalette palette = widget->palette();
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Active, role, Qt::black);
        palette.setColor(QPalette::Inactive, role, Qt::black);
    }
    widget->setPalette(palette);
}

QLabel *makeLabel(QWidget *parent, const char *name, const QRect &rect, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(rect);
    label->setFont(systemFont());
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setWordWrap(false);
    setBlackText(label);
    return label;
}

// A read-only field with the grey background; Tab leaves it, and its selection is not
// shown while it does not have the focus.
QTextEdit *makeField(QWidget *parent, const char *name, const QRect &rect, bool verticalScrollBar)
{
    auto *field = new QTextEdit(parent);
    field->setObjectName(QLatin1String(name));
    field->setGeometry(rect);
    field->setReadOnly(true);
    field->setAcceptRichText(true);
    field->setTabChangesFocus(true);
    field->setFrameShape(QFrame::StyledPanel);
    field->setLineWrapMode(QTextEdit::WidgetWidth);
    field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    field->setVerticalScrollBarPolicy(verticalScrollBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    field->setFont(smallSystemItalicFont());
    field->document()->setDefaultFont(smallSystemItalicFont());
    const QColor grey(0xB9, 0xB9, 0xB9);
    QPalette palette = field->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Base, grey);
    palette.setColor(QPalette::Active, QPalette::Text, Qt::black);
    palette.setColor(QPalette::Inactive, QPalette::Text, Qt::black);
    palette.setColor(QPalette::Inactive, QPalette::Highlight, grey);
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::black);
    field->setPalette(palette);
    field->viewport()->setAutoFillBackground(true);
    return field;
}

QPushButton *makeButton(QWidget *parent, const char *name, const QRect &rect, const QString &text)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(rect);
    button->setFont(systemFont());
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

} // namespace

winMain *winMain::instance()
{
    if (!sInstance || sInstance->mClosed) {
        sInstance = new winMain;
        if (Startup::ApplicationOpened())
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
    Menus::SetEnableMenuItemsHandler(this, [this] { Event_EnableMenuItems(); });
}

void winMain::Layout()
{
    setObjectName(QStringLiteral("winMain"));
    mMenuBar = MenuBar1::instance();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    mQMenuBar = mMenuBar->CreateQMenuBar(this);
    layout->setMenuBar(mQMenuBar);
    mContent = new QWidget(this);
    mContent->setObjectName(QStringLiteral("content"));
    mContent->setFixedSize(kContentWidth, kContentHeight);
    layout->addWidget(mContent);

    setWindowTitle(QStringLiteral("Brenik OS Updater"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);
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
    WinShell = new QProcess(this);
    WinShell->setObjectName(QStringLiteral("WinShell"));

    labVersion = makeLabel(c, "labVersion", QRect(20, 14, 172, 20), QStringLiteral("Target System Version:"));
    txtVersion = makeField(c, "txtVersion", QRect(20, 37, 273, 20), false);

    popPort = new QComboBox(c);
    popPort->setObjectName(QStringLiteral("popPort"));
    popPort->setGeometry(20, 94, 273, 20);
    popPort->setFont(smallSystemItalicFont());
    connect(popPort, &QComboBox::currentIndexChanged, this, [this] { popPort_Change(); });

    labPort = makeLabel(c, "labPort", QRect(20, 71, 172, 20), QStringLiteral("Target System Port:"));
    txtFile = makeField(c, "txtFile", QRect(20, 150, 273, 40), true);
    labFile = makeLabel(c, "labFile", QRect(20, 128, 172, 20), QStringLiteral("Brenik System File:"));

    btnLoadFile = makeButton(c, "btnLoadFile", QRect(305, 151, 105, 22), QStringLiteral("Load File..."));
    btnLoadFile->setFocusPolicy(Qt::NoFocus);
    btnLoadFile->setFlat(false);
    setBlackText(btnLoadFile);

    cvLogo = new QLabel(c);
    cvLogo->setObjectName(QStringLiteral("cvLogo"));
    const QPixmap logo = ::AboutIcon();
    if (!logo.isNull())
        cvLogo->setPixmap(logo);
    cvLogo->setGeometry(325, 27, 64, 64);
    cvLogo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    cvLogo->setFocusPolicy(Qt::NoFocus);

    btnUploadToEEPROM = makeButton(c, "btnUploadToEEPROM", QRect(251, 230, 159, 20), QStringLiteral("Upload to EEPROM"));
    btnUploadToEEPROM->setEnabled(false);
    btnUploadToRAM = makeButton(c, "btnUploadToRAM", QRect(80, 230, 159, 20), QStringLiteral("Upload to RAM"));
    btnUploadToRAM->setEnabled(false);

    setTabOrder(txtVersion, popPort);
    setTabOrder(popPort, txtFile);
    setTabOrder(txtFile, btnUploadToEEPROM);
    setTabOrder(btnUploadToEEPROM, btnUploadToRAM);
}

void winMain::popPort_Change()
{
    App::instance()->TargetPort = popPort->currentIndex();
}

MenuItem *winMain::Item(const char *name) const
{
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
}

void winMain::Event_Open()
{
    App *app = App::instance();

    // The window keeps the size it was built with.
    setMinimumSize(size());
    setMaximumSize(size());

    Preferences::ApplyWindowSettings(app->Pref_WinMain, this);

    if (app->TargetPort >= 0)
        txtVersion->setPlainText(app->TargetVersion);

    // Filling and selecting must not store another port than the one chosen.
    const QSignalBlocker blocker(popPort);
    popPort->clear();
    for (int i = 0; i <= app->Ports.size() - 1; ++i)
        popPort->addItem(app->PortPaths.value(i));
    popPort->setCurrentIndex(app->TargetPort >= 0 && app->TargetPort < popPort->count() ? app->TargetPort : -1);
}

void winMain::Event_Close()
{
    App::instance()->Pref_WinMain = Preferences::CreateWindowSettings(this);
}

void winMain::Event_EnableMenuItems()
{
    if (SystemFile.isEmpty())
        return;
    if (MenuItem *item = SystemUploadtoRAM())
        item->setEnabled(true);
    if (MenuItem *item = SystemUploadtoEEPROM())
        item->setEnabled(true);
}

bool winMain::FileCloseWindow_Action()
{
    close();
    return true;
}

void winMain::Open()
{
    if (!mOpened) {
        mOpened = true;
        Event_Open();
    }
    show();
}

void winMain::closeEvent(QCloseEvent *event)
{
    // A window that never opened holds no placement of the user's: keep the saved one.
    if (mOpened && !mClosed)
        Event_Close();
    mClosed = true;
    event->accept();
}
