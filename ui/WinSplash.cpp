#include "ui/WinSplash.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QMargins>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>

#include "core/AboutModule.h"
#include "platform/Dialogs.h"
#include "ui/Pictures.h"
#include "ui/WindowKit.h"

namespace {

const char *const kAppName = "Brenik OS Updater";

// A canvas whose painting is done by its owner.
class PaintCanvas : public QWidget
{
public:
    PaintCanvas(QWidget *parent, std::function<void(QPainter &, int, int)> paint)
        : QWidget(parent), mPaint(std::move(paint))
    {
        // The background is erased before each paint.
        setAutoFillBackground(true);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter g(this);
        mPaint(g, width(), height());
    }

private:
    std::function<void(QPainter &, int, int)> mPaint;
};

QLabel *makeLabel(QWidget *parent, const QString &name, const QRect &geometry, QFont font, bool bold, bool wrap)
{
    font.setBold(bold);
    return MakeLabel(parent, name, geometry, font, Qt::AlignHCenter | Qt::AlignTop, wrap);
}

} // namespace

// A splash screen: no taskbar entry, never takes the focus. Message boxes shown while it is
// up take it as their parent (platform/Dialogs), so they stay in front of it.
WinSplash::WinSplash(QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
{
    Layout();
    CreateControls();
    Event_Open();
}

void WinSplash::Layout()
{
    setObjectName(QStringLiteral("WinSplash"));
    setWindowTitle(QString());
    setFixedSize(500, 200);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);
    // The splash is not where the program lives: closing it never ends the program.
    setAttribute(Qt::WA_QuitOnClose, false);
}

void WinSplash::CreateControls()
{
    CreateControls0();
}

void WinSplash::CreateControls0()
{
    cvSplashIcon = new PaintCanvas(this, [this](QPainter &g, int w, int h) { cvSplashIcon_Paint(g, w, h); });
    cvSplashIcon->setObjectName(QStringLiteral("cvSplashIcon"));
    cvSplashIcon->setGeometry(35, 35, 128, 128);

    StatAppName = makeLabel(this, QStringLiteral("StatAppName"), QRect(175, 35, 289, 46), SystemFont(), true, false);
    StatAppCopyright = makeLabel(this, QStringLiteral("StatAppCopyright"), QRect(175, 131, 289, 32),
                                 SmallSystemFont(), false, true);
    StatAppVersion = makeLabel(this, QStringLiteral("StatAppVersion"), QRect(175, 93, 289, 21), SmallSystemFont(),
                               true, false);

    pProgress = new QProgressBar(this);
    pProgress->setObjectName(QStringLiteral("pProgress"));
    pProgress->setGeometry(175, 258, 289, 20);
    pProgress->setRange(0, 0);
    pProgress->setValue(0);
    pProgress->setTextVisible(false);
    pProgress->setVisible(false);

    StatActivity = makeLabel(this, QStringLiteral("StatActivity"), QRect(175, 238, 289, 18), SmallSystemFont(), true,
                             false);
    StatActivity->setVisible(false);

    QFont nameFont = StatAppName->font();
    SetTextSize(nameFont, 24);
    StatAppName->setFont(nameFont);
    QFont versionFont = StatAppVersion->font();
    SetTextSize(versionFont, 12);
    StatAppVersion->setFont(versionFont);
}

void WinSplash::cvSplashIcon_Paint(QPainter &g, int width, int height)
{
    const QPixmap picture = SplashIcon();
    if (picture.isNull())
        return;
    g.drawPixmap(QRect(0, 0, width, height), picture, QRect(0, 0, picture.width(), picture.height()));
}

int WinSplash::FittedTextSize(int startSize, qreal limit, const std::function<qreal(int)> &widthAt)
{
    int size = startSize;
    while (size > 12) {
        if (widthAt(size) < limit)
            break;
        --size;
    }
    return size;
}

void WinSplash::Event_Open()
{
    cvSplashIcon->repaint();

    // Measured in the window's own face at the label's size and style.
    const QString name = QString::fromUtf8(kAppName);
    QFont measuring = font();
    measuring.setBold(StatAppName->font().bold());
    measuring.setItalic(StatAppName->font().italic());
    const int size = FittedTextSize(TextSize(StatAppName->font()), StatAppName->width(), [&](int tried) {
        SetTextSize(measuring, tried);
        return QFontMetricsF(measuring, this).horizontalAdvance(name);
    });

    StatAppName->setText(name);
    QFont nameFont = StatAppName->font();
    SetTextSize(nameFont, size);
    StatAppName->setFont(nameFont);

    StatAppVersion->setText(QStringLiteral("Version ") + AboutModule::VersionString(AboutModule::CurrentVersion()));
    StatAppCopyright->setText(AboutModule::CopyrightString());
}

void WinSplash::Show(bool progress)
{
    StatActivity->setVisible(false);
    pProgress->setVisible(false);

    auto moveTop = [](QWidget *control, int top) { control->move(control->x(), top); };
    moveTop(StatAppName, progress ? 14 : 35);
    moveTop(StatAppVersion, progress ? 68 : 93);
    moveTop(StatAppCopyright, progress ? 104 : 131);
    moveTop(StatActivity, progress ? 142 : 236);
    moveTop(pProgress, progress ? 161 : 258);

    // Centred on its screen by the program, not left to the window manager: a box shown over
    // the splash at once (the reset question) is centred on where the program believes the
    // splash to be, and a window manager tells where it put a window only later.
    if (const QScreen *where = screen())
        move(Dialogs::FittedGeometry(size(), where->availableGeometry(), QMargins()).topLeft());
    show();
}

void WinSplash::UpdateProgress(const QString &text, int percent)
{
    StatActivity->setText(text);
    pProgress->setMaximum(percent >= 0 ? 100 : 0);
    pProgress->setValue(percent);

    StatActivity->setVisible(true);
    pProgress->setVisible(true);

    // The caller keeps the interface thread busy until the next update: paint now.
    StatActivity->repaint();
    pProgress->repaint();
}
