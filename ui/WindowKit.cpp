/*
 * Builds the windows' standard controls: plain system fonts with sizes kept in pixels, buttons,
 * labels and read-only text areas that paint their own border, plus helpers that bring a window to
 * the front, keep a child at fixed distances from its parent's edges and split a window into a
 * menu bar and a content area. TextArea and EdgeLock stay private; callers reach them through
 * MakeTextArea and LockToEdges.
 */
#include "ui/WindowKit.h"

#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QTextEdit>
#include <QVBoxLayout>

#include "core/MenuBar1.h"

namespace {

// Small fonts lose two points but keep at least 7: 9 points gives 7, and 8 gives 7 as well.
const qreal kSmallerByPoints = 2.0;
const qreal kSmallestPoints = 7.0;
// The same two points and floor for a font given in pixels, at 96 dots per inch.
const int kSmallerByPixels = 3;
// E.g. 12 pixels gives 9, and 10 gives 9 as well.
const int kSmallestPixels = 9;

// The area's own border, drawn in the two pixels that its frame keeps around the text: a
// line halfway between the text's colour and the background, clearly apart from a grey
// fill, or, where it shows one, a ring in the highlight colour while the area has the focus.
class TextArea : public QTextEdit
{
public:
    TextArea(QWidget *parent, bool focusRing) : QTextEdit(parent), mFocusRing(focusRing)
    {
        setFrameStyle(QFrame::Box | QFrame::Plain);
        // A 2-wide box frame makes the frame keep two pixels round the viewport, which paintBorder
        // then paints over.
        setLineWidth(2);
    }

protected:
    bool event(QEvent *event) override
    {
        const bool handled = QTextEdit::event(event);
        if (event->type() == QEvent::Paint) {
            paintBorder();
        } else if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) {
            // The text takes its colours from the palette as it was at the palette's last
            // change; the window's activation changes which colours are in effect, so it is
            // passed on as such a change.
            QEvent paletteChange(QEvent::PaletteChange);
            // Sent to this class's override, so it also schedules a repaint of the border.
            changeEvent(&paletteChange);
        }
        return handled;
    }

    void focusInEvent(QFocusEvent *event) override
    {
        QTextEdit::focusInEvent(event);
        update();
    }

    void focusOutEvent(QFocusEvent *event) override
    {
        QTextEdit::focusOutEvent(event);
        update();
    }

    void changeEvent(QEvent *event) override
    {
        QTextEdit::changeEvent(event);
        if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange)
            update();
    }

private:
    void paintBorder()
    {
        // Chooses the colour group from the area's state: disabled over everything, then whether
        // its window is active.
        const QPalette::ColorGroup group = !isEnabled()       ? QPalette::Disabled
                                           : isActiveWindow() ? QPalette::Active
                                                              : QPalette::Inactive;
        const QColor fill = palette().color(group, QPalette::Base);
        const QColor text = palette().color(group, QPalette::Text);
        QPainter painter(this);
        const QRect outer = rect();
        // The four fills clear a two-pixel strip along the top, bottom, left and right edges in
        // the base colour, covering what the frame drew; e.g. the top strip is rows 0 and 1.
        painter.fillRect(outer.adjusted(0, 0, 0, -outer.height() + 2), fill);
        painter.fillRect(outer.adjusted(0, outer.height() - 2, 0, 0), fill);
        painter.fillRect(outer.adjusted(0, 0, -outer.width() + 2, 0), fill);
        painter.fillRect(outer.adjusted(outer.width() - 2, 0, 0, 0), fill);
        if (mFocusRing && hasFocus()) {
            painter.setPen(QPen(palette().color(QPalette::Active, QPalette::Highlight), 2));
            // A 2-pixel pen centred one pixel in covers exactly the outer two-pixel ring.
            painter.drawRect(QRectF(outer).adjusted(1, 1, -1, -1));
        } else {
            // Halfway colour: black text on white gives (127, 127, 127).
            painter.setPen(QColor((text.red() + fill.red()) / 2, (text.green() + fill.green()) / 2,
                                  (text.blue() + fill.blue()) / 2));
            // A 1-pixel line on the outermost pixels; the inner pixel keeps the fill.
            painter.drawRect(outer.adjusted(0, 0, -1, -1));
        }
    }

    bool mFocusRing;
};

class EdgeLock : public QObject
{
public:
    // The margins are measured once, here: e.g. a child at x 10, 80 wide, in a 100-wide parent
    // keeps a right margin of 10. As the child's QObject child, the lock goes with it.
    EdgeLock(QWidget *child, QWidget *parent)
        : QObject(child), mChild(child),
          mMargins(child->x(), child->y(), parent->width() - child->geometry().right() - 1,
                   parent->height() - child->geometry().bottom() - 1)
    {
        parent->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize) {
            const QSize size = static_cast<QResizeEvent *>(event)->size();
            // Each parent resize recomputes the child's geometry from the margins; a parent
            // narrower or lower than them gives zero width or height.
            mChild->setGeometry(mMargins.left(), mMargins.top(),
                                qMax(0, size.width() - mMargins.left() - mMargins.right()),
                                qMax(0, size.height() - mMargins.top() - mMargins.bottom()));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget *mChild;
    QMargins mMargins;
};

} // namespace

QFont SystemFont()
{
    QFont font = QApplication::font();
    font.setBold(false);
    font.setItalic(false);
    return font;
}

void SetTextSize(QFont &font, int size)
{
    // Sizes are pixels: a font sized in points reads -1 from TextSize.
    font.setPixelSize(size);
}

int TextSize(const QFont &font)
{
    return font.pixelSize();
}

QFont SystemFont(int size)
{
    QFont font = SystemFont();
    SetTextSize(font, size);
    return font;
}

QFont SmallSystemFont()
{
    QFont font = SystemFont();
    // A point size of -1 means the font is sized in pixels; a font with neither is returned
    // unchanged.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(qMax(kSmallestPoints, font.pointSizeF() - kSmallerByPoints));
    else if (font.pixelSize() > 0)
        font.setPixelSize(qMax(kSmallestPixels, font.pixelSize() - kSmallerByPixels));
    return font;
}

QPushButton *MakeButton(QWidget *parent, const QString &name, const QRect &geometry, const QString &text)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setGeometry(geometry);
    button->setFont(SystemFont());
    // Neither default nor auto-default, so a dialog does not make it the button that Enter
    // presses.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

QLabel *MakeLabel(QWidget *parent, const QString &name, const QRect &geometry, const QFont &font,
                  Qt::Alignment alignment, bool multiline)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setGeometry(geometry);
    label->setFont(font);
    label->setAlignment(alignment);
    label->setWordWrap(multiline);
    return label;
}

QTextEdit *MakeTextArea(QWidget *parent, const QString &name, const QRect &geometry, const QFont &font,
                        const QColor &background, bool verticalScrollBar, bool focusRing)
{
    auto *area = new TextArea(parent, focusRing);
    area->setObjectName(name);
    area->setGeometry(geometry);
    area->setReadOnly(true);
    area->setAcceptRichText(true);
    area->setTabChangesFocus(true);
    area->setLineWrapMode(QTextEdit::WidgetWidth);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(verticalScrollBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    area->setFont(font);
    // The document's default font is set as well: BaseTextSize reads it and text without its own
    // size falls back to it.
    area->document()->setDefaultFont(font);
    QPalette palette = area->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Base, background);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, QPalette::Text, Qt::black);
    // A selection in an inactive window looks like the text around it.
    palette.setColor(QPalette::Inactive, QPalette::Highlight, background);
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::black);
    area->setPalette(palette);
    area->viewport()->setAutoFillBackground(true);
    return area;
}

void ShowInFront(QWidget *window)
{
    // Raising and activating alone leave a minimised window minimised.
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    // A hidden window is shown, a visible one raised, and either is then asked to take the focus.
    if (window->isVisible())
        window->raise();
    else
        window->show();
    window->activateWindow();
}

void LockToEdges(QWidget *child)
{
    // A child with no parent gets no lock.
    if (QWidget *parent = child->parentWidget())
        new EdgeLock(child, parent);
}

QWidget *AddMenuBarAndContent(QWidget *window, QMenuBar **menuBar)
{
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    // No margins or spacing: the content starts right under the menu bar and takes the rest of the
    // window.
    layout->setSpacing(0);
    *menuBar = MenuBar1::instance()->CreateQMenuBar(window);
    layout->setMenuBar(*menuBar);
    auto *content = new QWidget(window);
    content->setObjectName(QStringLiteral("content"));
    layout->addWidget(content);
    return content;
}
