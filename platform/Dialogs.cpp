#include "platform/Dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSpacerItem>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindow>

namespace Dialogs {

namespace {
Responder *gResponder = nullptr;

QMessageBox::Icon toQtIcon(Icon icon)
{
    switch (icon) {
    case Icon::Note: return QMessageBox::Information;
    case Icon::Caution: return QMessageBox::Warning;
    case Icon::Stop: return QMessageBox::Critical;
    case Icon::Question: return QMessageBox::Question;
    case Icon::None: break;
    }
    return QMessageBox::NoIcon;
}

// The front window; with none, a splash screen that is up, which never becomes active: a box
// with no parent could open under it, one with the splash as its parent stays in front.
QWidget *defaultParent(QWidget *parent)
{
    if (parent)
        return parent;
    if (QWidget *active = QApplication::activeWindow())
        return active;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->windowType() == Qt::SplashScreen && window->isVisible())
            return window;
    return nullptr;
}

// The width a box gives its text: about 65 characters a line beside the icon.
int readableWidth(const QFontMetrics &metrics)
{
    return metrics.averageCharWidth() * 80;
}

// Message boxes size themselves to their headline, which leaves a long explanation in a
// narrow column; a spacer across the box's bottom row gives the text the readable width.
void giveReadableWidth(QMessageBox &box)
{
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    if (!grid)
        return;
    grid->addItem(new QSpacerItem(readableWidth(box.fontMetrics()), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

// Texts are shown as they stand: a loader's output or a file name that looks like mark-up
// must not be rendered as such, and none of the program's own texts is mark-up.
void showPlainText(QMessageBox &box)
{
    box.setTextFormat(Qt::PlainText);
    if (auto *informative = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
}

QRect availableArea(const QWidget *parent)
{
    const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
}

// Whether text, wrapped at width, is taller than height; stops counting once it is.
bool tallerThan(const QString &text, const QFontMetrics &metrics, int width, int height)
{
    const qint64 limit = height / qMax(1, metrics.lineSpacing());
    qint64 lines = 0;
    qsizetype start = 0;
    while (lines <= limit) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = text.size();
        const int advance = metrics.horizontalAdvance(QStringView(text).mid(start, end - start).toString());
        lines += qMax<qint64>(1, (advance + width - 1) / qMax(1, width));
        if (end == text.size())
            break;
        start = end + 1;
    }
    return lines > limit;
}

// A message box for a text taller than the screen: the box, its frame included, takes the
// screen's available area at most, and the whole text scrolls inside it, so that its last lines
// and the buttons stay in reach. A message box would grow past the screen's edges instead.
class LongTextBox : public QDialog
{
public:
    LongTextBox(QMessageBox::Icon icon, const QString &title, const QString &text, QWidget *parent)
        : QDialog(parent)
    {
        setWindowTitle(title);
        auto *layout = new QVBoxLayout(this);
        auto *row = new QHBoxLayout;
        layout->addLayout(row, 1);
        if (icon != QMessageBox::NoIcon) {
            auto *iconLabel = new QLabel(this);
            const QStyle::StandardPixmap pixmap = icon == QMessageBox::Information ? QStyle::SP_MessageBoxInformation
                    : icon == QMessageBox::Warning                              ? QStyle::SP_MessageBoxWarning
                    : icon == QMessageBox::Critical                             ? QStyle::SP_MessageBoxCritical
                                                                                : QStyle::SP_MessageBoxQuestion;
            const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
            iconLabel->setPixmap(style()->standardIcon(pixmap, nullptr, this).pixmap(size, size));
            row->addWidget(iconLabel, 0, Qt::AlignTop);
        }
        mText = new QPlainTextEdit(this);
        mText->setObjectName(QStringLiteral("LongText"));
        mText->setReadOnly(true);
        mText->setFrameShape(QFrame::NoFrame);
        mText->setPlainText(text);
        // Drawn like the text of a message box, on the box's own background.
        QPalette palette = mText->palette();
        palette.setBrush(QPalette::Base, palette.brush(QPalette::Window));
        mText->setPalette(palette);
        row->addWidget(mText, 1);
        mButtons = new QDialogButtonBox(this);
        layout->addWidget(mButtons);

        const QRect area = availableArea(parent);
        const QMargins margins = layout->contentsMargins();
        const int textWidth = readableWidth(mText->fontMetrics()) + mText->verticalScrollBar()->sizeHint().width();
        mWanted = QSize(qMin(area.width(), textWidth + margins.left() + margins.right()), area.height());
        resize(mWanted);
    }

    QDialogButtonBox *buttons() const { return mButtons; }

protected:
    void showEvent(QShowEvent *event) override
    {
        QDialog::showEvent(event);
        // Fitted on its first show only: restored after being minimised, or shown again, the
        // box stays where the user left it.
        if (mShown)
            return;
        mShown = true;
        // A window manager frames the box only after this, and says how thick the frame is once
        // it has: till then the box leaves room for a title bar and borders as the style draws
        // them, and fits again when it is exposed in a frame of another size.
        const QMargins frame = windowHandle()->frameMargins();
        if (frame.isNull()) {
            const int border = style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, this);
            const int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
            fit(QMargins(border, titleBar + border, border, border));
        } else {
            fit(frame);
        }
        windowHandle()->installEventFilter(this);
    }

    // Only a box on the screen has its frame's true size: while the window manager is framing
    // it, moves and resizes can come with a frame guessed from a window tree half built.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Fitted after the window's own event, which would otherwise finish with the old geometry.
        if (watched == windowHandle() && event->type() == QEvent::Expose)
            QMetaObject::invokeMethod(this, &LongTextBox::fitToKnownFrame, Qt::QueuedConnection);
        return QDialog::eventFilter(watched, event);
    }

private:
    void fit(const QMargins &frame)
    {
        mFittedTo = frame;
        setGeometry(FittedGeometry(mWanted, availableArea(this), frame));
    }

    // Once, or when the window manager draws another frame: a box that the user moves stays.
    void fitToKnownFrame()
    {
        const QMargins frame = windowHandle()->frameMargins();
        if (!frame.isNull() && frame != mFittedTo)
            fit(frame);
    }

    QPlainTextEdit *mText;
    QDialogButtonBox *mButtons;
    QSize mWanted;
    QMargins mFittedTo;
    bool mShown = false;
};
} // namespace

QRect FittedGeometry(const QSize &wanted, const QRect &area, const QMargins &frame)
{
    const QRect room = area.marginsRemoved(frame);
    const QSize size = wanted.boundedTo(room.size());
    // Half the room left over on each side, counted from the room's corner: QRect's centre
    // rounds toward zero, which puts a box on a screen at negative coordinates a pixel out.
    const QPoint offset(qMax(0, room.width() - size.width()) / 2, qMax(0, room.height() - size.height()) / 2);
    return QRect(room.topLeft() + offset, size);
}

Icon MessageBoxRequest::icon() const
{
    switch (code & 0x70) {
    case MB_IconStop: return Icon::Stop;
    case MB_IconQuestion: return Icon::Question;
    case MB_IconCaution: return Icon::Caution;
    case MB_IconNote: return Icon::Note;
    default: return Icon::None;
    }
}

void setResponder(Responder *responder) { gResponder = responder; }
Responder *responder() { return gResponder; }

int MsgBox(const QString &text, int code, const QString &title)
{
    const MessageBoxRequest request{text, title, code};
    if (gResponder)
        return gResponder->msgBox(request);

    struct Choice { QMessageBox::StandardButton button; int result; };
    QList<Choice> choices;
    switch (request.buttons()) {
    case MB_OKCancel: choices = {{QMessageBox::Ok, ID_OK}, {QMessageBox::Cancel, ID_Cancel}}; break;
    case MB_AbortRetryIgnore:
        choices = {{QMessageBox::Abort, ID_Abort}, {QMessageBox::Retry, ID_Retry}, {QMessageBox::Ignore, ID_Ignore}};
        break;
    case MB_YesNoCancel:
        choices = {{QMessageBox::Yes, ID_Yes}, {QMessageBox::No, ID_No}, {QMessageBox::Cancel, ID_Cancel}};
        break;
    case MB_YesNo: choices = {{QMessageBox::Yes, ID_Yes}, {QMessageBox::No, ID_No}}; break;
    case MB_RetryCancel: choices = {{QMessageBox::Retry, ID_Retry}, {QMessageBox::Cancel, ID_Cancel}}; break;
    default: choices = {{QMessageBox::Ok, ID_OK}}; break;
    }

    QWidget *parent = defaultParent(nullptr);
    QMessageBox::StandardButton pressed = QMessageBox::NoButton;
    const QFontMetrics metrics(QApplication::font("QMessageBox"));
    // Room for the buttons and the box's margins beside the text.
    const int textHeight = availableArea(parent).height() - 6 * metrics.lineSpacing();
    if (tallerThan(text, metrics, readableWidth(metrics), textHeight)) {
        LongTextBox box(toQtIcon(request.icon()), title, text, parent);
        for (const Choice &c : choices)
            box.buttons()->addButton(QDialogButtonBox::StandardButton(int(c.button)));
        box.buttons()->button(QDialogButtonBox::StandardButton(int(choices.first().button)))->setDefault(true);
        QObject::connect(box.buttons(), &QDialogButtonBox::clicked, &box, [&box, &pressed](QAbstractButton *button) {
            pressed = QMessageBox::StandardButton(int(box.buttons()->standardButton(button)));
            box.accept();
        });
        box.exec();
    } else {
        QMessageBox box(toQtIcon(request.icon()), title, text, QMessageBox::NoButton, parent);
        showPlainText(box);
        for (const Choice &c : choices)
            box.addButton(c.button);
        box.setDefaultButton(choices.first().button);
        giveReadableWidth(box);
        pressed = static_cast<QMessageBox::StandardButton>(box.exec());
    }
    for (const Choice &c : choices)
        if (c.button == pressed)
            return c.result;
    // Closed with Escape or the window's close box.
    for (const Choice &c : choices)
        if (c.result == ID_Cancel || c.result == ID_No)
            return c.result;
    return choices.first().result;
}

Pressed ShowMessageDialog(const MessageDialogRequest &request, QWidget *parent)
{
    if (gResponder)
        return gResponder->messageDialog(request);

    QMessageBox box(defaultParent(parent));
    box.setWindowTitle(request.title);
    box.setIcon(toQtIcon(request.icon));
    box.setText(request.message);
    box.setInformativeText(request.explanation);
    showPlainText(box);
    QAbstractButton *action = nullptr, *alternate = nullptr, *cancel = nullptr;
    if (request.action.visible)
        action = box.addButton(request.action.caption, QMessageBox::AcceptRole);
    if (request.alternate.visible)
        alternate = box.addButton(request.alternate.caption, QMessageBox::ActionRole);
    if (request.cancel.visible) {
        cancel = box.addButton(request.cancel.caption, QMessageBox::RejectRole);
        box.setEscapeButton(cancel);
    }
    if (auto *button = qobject_cast<QPushButton *>(action))
        box.setDefaultButton(button);
    giveReadableWidth(box);
    box.exec();
    QAbstractButton *clicked = box.clickedButton();
    if (clicked && clicked == action)
        return Pressed::Action;
    if (clicked && clicked == alternate)
        return Pressed::Alternate;
    return Pressed::Cancel;
}

QString GetOpenFile(const OpenFileRequest &request, QWidget *parent)
{
    if (gResponder)
        return gResponder->openFile(request);

    QFileDialog dialog(defaultParent(parent), request.title);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (!request.prompt.isEmpty())
        dialog.setLabelText(QFileDialog::LookIn, request.prompt);
    if (!request.actionCaption.isEmpty())
        dialog.setLabelText(QFileDialog::Accept, request.actionCaption);
    if (!request.extensions.isEmpty()) {
        QStringList patterns;
        for (const QString &ext : request.extensions)
            patterns << QLatin1Char('*') + (ext.startsWith(QLatin1Char('.')) ? ext : QLatin1Char('.') + ext);
        dialog.setNameFilter(QStringLiteral("%1 (%2)").arg(request.filterName, patterns.join(QLatin1Char(' '))));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

} // namespace Dialogs
