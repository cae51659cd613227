/*
 * Builds the preferences dialog, which edits App::Pref_DetectionTimeout in a single text field.
 * ShowSheet shows it window-modal on the calling window, and the first show fills the field and
 * gives it the focus. OK parses the field, stores the value and writes the preferences. Every way
 * of ending the dialog sets the closed flag, so instance() builds a new dialog next time. A resize
 * keeps OK and Cancel at fixed distances from the right and bottom edges.
 */
#include "ui/winPrefs.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <limits>

#include "core/App.h"
#include "core/Warning.h"
#include "ui/WindowKit.h"

QPointer<winPrefs> winPrefs::sInstance;

namespace {

const int kWidth = 355;
const int kHeight = 142;
// OK and Cancel keep these distances to the right and bottom edges.
const int kOKRight = kWidth - 255;
const int kCancelRight = kWidth - 163;
const int kButtonsBottom = kHeight - 102;

} // namespace

winPrefs *winPrefs::instance()
{
    if (!sInstance || sInstance->mClosed)
        sInstance = new winPrefs;
    return sInstance;
}

winPrefs::winPrefs()
    : QDialog(nullptr)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("winPrefs"));
    setWindowTitle(QStringLiteral("Preferences"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);
    resize(kWidth, kHeight);
    CreateControls();
}

void winPrefs::CreateControls()
{
    const QFont font = SystemFont();

    btnOK = MakeButton(this, QStringLiteral("btnOK"), QRect(255, 102, 80, 20), QStringLiteral("OK"));
    btnOK->setDefault(true);   // Return
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOK_Action(); });

    // Escape reaches QDialog::reject(), which closes the window as Cancel does.
    btnCancel = MakeButton(this, QStringLiteral("btnCancel"), QRect(163, 102, 80, 20), QStringLiteral("Cancel"));
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancel_Action(); });

    lTimeOut = MakeLabel(this, QStringLiteral("lTimeOut"), QRect(20, 14, 212, 20), font, Qt::AlignLeft | Qt::AlignVCenter,
                         false);
    lTimeOut->setText(QStringLiteral("Autodetection Timeout (ms):"));

    txtTimeOut = new QLineEdit(this);
    txtTimeOut->setObjectName(QStringLiteral("txtTimeOut"));
    txtTimeOut->setGeometry(20, 37, 56, 22);
    txtTimeOut->setFont(font);
    txtTimeOut->setFrame(true);
}

void winPrefs::btnOK_Action()
{
    GetGUI();
    // The new value stays in effect for this run and is written again at quit; the user is
    // told that it was not saved rather than shown a success.
    QString error;
    if (!App::instance()->WritePrefs(&error) && !error.isEmpty())
        ShowWarning(QStringLiteral("Preferences Not Saved"), error);
    accept();
}

void winPrefs::btnCancel_Action()
{
    reject();
}

void winPrefs::Event_Open()
{
    SetGUI();
    txtTimeOut->setFocus();
}

void winPrefs::SetGUI()
{
    txtTimeOut->setText(QString::number(App::instance()->Pref_DetectionTimeout));
}

void winPrefs::GetGUI()
{
    // The text is parsed by LeadingNumber, so characters after the digits are dropped and an empty
    // field stores 0.
    App::instance()->Pref_DetectionTimeout = LeadingNumber(txtTimeOut->text());
}

void winPrefs::ShowSheet(QWidget *parentWindow)
{
    if (isVisible()) {
        ShowInFront(this);
        return;
    }
    // setParent is given the current flags because, without them, the dialog would turn into a
    // child widget inside the window.
    setParent(parentWindow ? parentWindow->window() : nullptr, windowFlags());
    // Without a parent window, the dialog is shown non-modal.
    setWindowModality(parentWindow ? Qt::WindowModal : Qt::NonModal);
    show();
}

qint32 winPrefs::LeadingNumber(const QString &text)
{
    int i = 0;
    // Leading spaces and tabs are skipped, then one sign; the digits end at the first other
    // character, so " 250ms" gives 250, and "abc" or "+" gives 0.
    while (i < text.size() && (text.at(i) == QLatin1Char(' ') || text.at(i) == QLatin1Char('\t')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+')))
        negative = text.at(i++) == QLatin1Char('-');

    // The negative limit is one larger, 2147483648, which negates to the qint32 minimum.
    const qint64 limit = negative ? -qint64(std::numeric_limits<qint32>::min()) : std::numeric_limits<qint32>::max();
    qint64 value = 0;
    for (; i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'); ++i)
        value = qMin(limit, value * 10 + (text.at(i).unicode() - '0'));
    return qint32(negative ? -value : value);
}

void winPrefs::done(int result)
{
    // OK, Cancel, Escape and the close box all end here; the next showing builds anew.
    mClosed = true;
    QDialog::done(result);
}

void winPrefs::showEvent(QShowEvent *event)
{
    // Event_Open runs on the first show only, filling the field from App and focusing it.
    if (!mOpened) {
        mOpened = true;
        Event_Open();
    }
    QDialog::showEvent(event);
}

void winPrefs::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    PlaceButtons();
}

void winPrefs::PlaceButtons()
{
    // The constructor resizes before CreateControls makes the buttons, so this guard covers a
    // resize that comes while they are still null.
    if (!btnOK)
        return;
    btnOK->move(width() - kOKRight, height() - kButtonsBottom);
    btnCancel->move(width() - kCancelRight, height() - kButtonsBottom);
}
