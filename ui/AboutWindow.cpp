#include "ui/AboutWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QTextEdit>
#include <functional>
#include <utility>

#include "BuildConfig.h"
#include "core/AboutModule.h"
#include "platform/Menus.h"
#include "platform/WebAddress.h"
#include "ui/Pictures.h"
#include "ui/StyledTextArea.h"
#include "ui/TagMarkup.h"
#include "ui/WindowKit.h"

// A QPointer, so it becomes null once the delete-on-close window is destroyed.
QPointer<AboutWindow> AboutWindow::sInstance;

namespace {

// Pixel sizes of the content area below the menu bar; the two heights belong to the layout with
// credits and the compact one.
const int kWidth = 284;
const int kHeightWithCredits = 366;
const int kHeightWithoutCredits = 218;

const char *const kDisclaimer =
    "THIS SOFTWARE IS PROVIDED AS IS, WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING BUT NOT "
    "LIMITED TO ANY WARRANTY OF MERCHANTABILITY, OF FITNESS FOR A PARTICULAR PURPOSE AND OF NON-INFRINGEMENT OF "
    "THE RIGHTS OF OTHERS. IN NO EVENT SHALL THE AUTHOR OR THE COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, FOR ANY "
    "DAMAGES OR FOR ANY OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT, IN TORT OR OTHERWISE, ARISING FROM, OUT "
    "OF OR IN CONNECTION WITH THE SOFTWARE, ITS USE, ITS PERFORMANCE OR ANY OTHER DEALINGS IN THE SOFTWARE, EVEN "
    "WHEN THEY ARE ADVISED OF THE POSSIBILITY OF SUCH DAMAGES.";

// A canvas that shows a picture at its top-left corner and passes the mouse to its owner.
class Canvas : public QLabel
{
public:
    // Returns whether the owner claims the press; when unset, presses are ignored and pass on to
    // the parent.
    std::function<bool(int, int)> mouseDown;
    std::function<void(int, int)> mouseUp;

    explicit Canvas(QWidget *parent) : QLabel(parent)
    {
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // Only a press that the owner claims is followed by its release.
        const QPoint at = event->position().toPoint();
        mClaimed = event->button() == Qt::LeftButton && mouseDown && mouseDown(at.x(), at.y());
        if (mClaimed)
            event->accept();
        else
            event->ignore();
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // std::exchange clears the claim, so each claimed press gives at most one mouseUp, and a
        // release without a claimed press is dropped.
        if (event->button() != Qt::LeftButton || !std::exchange(mClaimed, false))
            return;
        const QPoint at = event->position().toPoint();
        if (mouseUp)
            mouseUp(at.x(), at.y());
    }

private:
    bool mClaimed = false;
};

// A null picture clears the label rather than setting an empty pixmap.
void setPicture(QLabel *canvas, const QPixmap &picture)
{
    if (picture.isNull())
        canvas->clear();
    else
        canvas->setPixmap(picture);
}

QLabel *makeStatic(QWidget *parent, const char *name, const QRect &geometry, int size, bool bold, bool multiline)
{
    QFont font = SystemFont(size);
    font.setBold(bold);
    return MakeLabel(parent, QLatin1String(name), geometry, font, Qt::AlignHCenter | Qt::AlignTop, multiline);
}

} // namespace

// The lines are joined with carriage returns, and the empty entry leaves a blank line between the
// sections.
QString AboutWindow::kAppCreditsHTML()
{
    const QString indent(6, QLatin1Char(' '));
    const QStringList lines{
        QStringLiteral("<b>Author:</b>"),
        indent + QStringLiteral("Halvern"),
        indent + QStringLiteral(BRENIK_SUPPORT_EMAIL),
        indent + QStringLiteral(BRENIK_WEBSITE_URL),
        QString(),
        QStringLiteral("<b>Disclaimer:</b>"),
        QStringLiteral("<font size=\"10\">") + QString::fromLatin1(kDisclaimer) + QStringLiteral("</font>"),
    };
    return lines.join(QLatin1Char('\r'));
}

AboutWindow *AboutWindow::instance()
{
    // A closed window may still be awaiting deletion, so mClosed is checked as well as the
    // pointer.
    if (!sInstance || sInstance->mClosed)
        sInstance = new AboutWindow;
    return sInstance;
}

AboutWindow::AboutWindow()
    : QWidget(nullptr)
{
    setAttribute(Qt::WA_DeleteOnClose);
    // Layout must come first, because it creates mContent, which the controls are parented to.
    Layout();
    CreateControls();
    AddMenuHandlers();
}

void AboutWindow::Layout()
{
    setObjectName(QStringLiteral("AboutWindow"));
    mContent = AddMenuBarAndContent(this, &mQMenuBar);

    setWindowTitle(QString());
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);
    // The size must be set before centring, because centring uses size().
    SetContentHeight(kHeightWithCredits);

    // Centred on the main screen.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect placed(QPoint(0, 0), size());
        placed.moveCenter(screen->availableGeometry().center());
        move(placed.topLeft());
    }
}

void AboutWindow::SetContentHeight(int height)
{
    // Not resizable by the user.
    mContent->setFixedSize(kWidth, height);
    // The menu bar's height is added so the content keeps its full height below the bar.
    setFixedSize(kWidth, height + mQMenuBar->sizeHint().height());
}

void AboutWindow::CreateControls()
{
    CreateControls0();
}

void AboutWindow::CreateControls0()
{
    QWidget *c = mContent;

    // Each control is centred in the 284 width: the icon is 110 + 64/2 = 142, the labels 20 +
    // 244/2 = 142, and the badge 42 + 200/2 = 142.
    AppIconCanvas = new Canvas(c);
    AppIconCanvas->setObjectName(QStringLiteral("AppIconCanvas"));
    AppIconCanvas->setGeometry(110, 8, 64, 64);

    StatAppName = makeStatic(c, "StatAppName", QRect(20, 86, 244, 16), 14, true, false);
    StatAppVersion = makeStatic(c, "StatAppVersion", QRect(20, 112, 244, 12), 10, false, false);

    EditAppCredits = MakeTextArea(c, QStringLiteral("EditAppCredits"), QRect(0, 132, 284, 140), SystemFont(12), Qt::white, true, false);
    LockToEdges(EditAppCredits);

    StatAppCopyright = makeStatic(c, "StatAppCopyright", QRect(20, 280, 244, 32), 10, false, true);

    auto *badge = new Canvas(c);
    badge->setObjectName(QStringLiteral("KilnIconCanvas"));
    badge->setGeometry(42, 324, 200, 32);
    // The press is always claimed, so every left click released on the badge opens the address.
    // AppIconCanvas has no callbacks, so its presses are ignored.
    badge->mouseDown = [this](int x, int y) { return KilnIconCanvas_MouseDown(x, y); };
    badge->mouseUp = [this](int x, int y) { KilnIconCanvas_MouseUp(x, y); };
    KilnIconCanvas = badge;
}

bool AboutWindow::KilnIconCanvas_MouseDown(int, int)
{
    return true;
}

void AboutWindow::KilnIconCanvas_MouseUp(int, int)
{
    WebAddress::ShowURL(QStringLiteral(BRENIK_DEVTOOL_URL));
}

void AboutWindow::AddMenuHandlers()
{
    Menus::BindWindowHandler(this, QStringLiteral("FileCloseWindow"), [this] { return FileCloseWindow_Action(); });
}

bool AboutWindow::FileCloseWindow_Action()
{
    close();
    return true;
}

void AboutWindow::SetCreditsFieldText(const QString &text, bool markup)
{
    StyledTextArea(EditAppCredits).SetText(text);
    if (markup)
        ApplyTagMarkup(EditAppCredits);
}

// UseCredits must be set before SetupWindow, which reads it.
void AboutWindow::Show(bool withCredits)
{
    setPicture(AppIconCanvas, ::AboutIcon());
    setPicture(KilnIconCanvas, ::MwKiln());
    UseCredits = withCredits;
    SetupWindow();
    ShowInFront(this);
}

void AboutWindow::SetupWindow()
{
    setWindowTitle(QStringLiteral("About Brenik OS Updater"));
    StatAppName->setText(QStringLiteral("Brenik OS Updater"));
    StatAppVersion->setText(QStringLiteral("Version ") + AboutModule::VersionString(AboutModule::CurrentVersion()));
    StatAppCopyright->setText(AboutModule::CopyrightString());

    auto moveTop = [](QWidget *control, int top) { control->move(control->x(), top); };
    if (UseCredits) {
        SetCreditsFieldText(kAppCreditsHTML(), true);
        moveTop(StatAppCopyright, 280);
        EditAppCredits->setVisible(true);
        SetContentHeight(kHeightWithCredits);
        moveTop(KilnIconCanvas, 324);
    } else {
        EditAppCredits->setVisible(false);
        moveTop(StatAppCopyright, 132);
        SetContentHeight(kHeightWithoutCredits);
        moveTop(KilnIconCanvas, 176);
    }
}

void AboutWindow::closeEvent(QCloseEvent *event)
{
    // Marks the window so instance() does not hand it out while its deletion is pending.
    mClosed = true;
    event->accept();
}
