/*
 * Builds the single help window: a menu bar over a 400 by 400 content area, filled by one
 * read-only field that shows the help text rendered from its tag mark-up. instance() returns the
 * open window or builds a new one. The constructor lays out the window, creates the field, binds
 * Close Window and then applies the saved placement, in that order. Closing stores the placement
 * once, and the closed flag makes instance() build a fresh window the next time.
 */
#include "ui/winHelp.h"

#include <QCloseEvent>
#include <QMenuBar>
#include <QStringList>
#include <QTextEdit>

#include "core/App.h"
#include "core/Preferences.h"
#include "platform/Menus.h"
#include "ui/StyledTextArea.h"
#include "ui/TagMarkup.h"
#include "ui/WindowKit.h"

// QPointer clears this when the window, which is deleted on close, goes away.
QPointer<winHelp> winHelp::sInstance;

QString winHelp::kHelpText()
{
    const QStringList lines{
        QStringLiteral("<b><font size=\"14\">Brenik OS Updater - Help</font></b>"),
        QString(),
        QStringLiteral("<b>Contents</b>"),
        QStringLiteral("- Overview"),
        QStringLiteral("- Usage"),
        QString(),
        QString(),
        QString(),
        QStringLiteral("<b>Overview</b>"),
        QString(),
        QString(),
        QStringLiteral("<b>Usage</b>"),
    };
    // Joined with carriage returns, so each entry becomes one line and each empty entry a blank
    // line.
    return lines.join(QLatin1Char('\r'));
}

winHelp *winHelp::instance()
{
    // A window that has closed but is not yet deleted still sets sInstance, so mClosed is checked
    // as well.
    if (!sInstance || sInstance->mClosed)
        sInstance = new winHelp;
    return sInstance;
}

winHelp::winHelp()
    : QWidget(nullptr)
{
    setAttribute(Qt::WA_DeleteOnClose);
    Layout();
    CreateControls();
    AddMenuHandlers();
    // Comes last so that the saved placement replaces the default size that Layout gave.
    Event_Open();
}

void winHelp::Layout()
{
    setObjectName(QStringLiteral("winHelp"));
    mContent = AddMenuBarAndContent(this, &mQMenuBar);
    // The field's border lies outside the content area.
    mContent->resize(400, 400);

    setWindowTitle(QStringLiteral("Help"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);
    // The window is the 400 by 400 content plus the menu bar's height.
    resize(400, 400 + mQMenuBar->sizeHint().height());
}

void winHelp::CreateControls()
{
    CreateControls0();
}

void winHelp::CreateControls0()
{
    HelpField = MakeTextArea(mContent, QStringLiteral("HelpField"), QRect(-1, -1, 402, 402), SystemFont(12), Qt::white, true, false);
    // The field starts at -1,-1 and is 402 wide on a 400-wide area, so its right distance is 400 -
    // (-1 + 402) = -1; locking keeps that one pixel overhang on every edge as the window resizes.
    LockToEdges(HelpField);
    HelpField_Open();
}

void winHelp::HelpField_Open()
{
    StyledTextArea(HelpField).SetText(kHelpText());
    ApplyTagMarkup(HelpField);
    ApplyMarkupEntities(HelpField);
}

void winHelp::AddMenuHandlers()
{
    Menus::BindWindowHandler(this, QStringLiteral("FileCloseWindow"), [this] { return FileCloseWindow_Action(); });
}

void winHelp::Event_Close()
{
    App::instance()->Pref_WinHelp = Preferences::CreateWindowSettings(this);
}

void winHelp::Event_Open()
{
    Preferences::ApplyWindowSettings(App::instance()->Pref_WinHelp, this);
}

bool winHelp::FileCloseWindow_Action()
{
    close();
    return true;
}

void winHelp::Show()
{
    ShowInFront(this);
}

void winHelp::closeEvent(QCloseEvent *event)
{
    // Event_Close runs only on the first close event, so the placement is stored once.
    if (!mClosed)
        Event_Close();
    mClosed = true;
    event->accept();
}
