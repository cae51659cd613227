#include "ui/StyledTextArea.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QResizeEvent>
#include <QFontInfo>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

QString StyledTextArea::Text() const
{
    return mEdit->toPlainText();
}

void StyledTextArea::SetText(const QString &text)
{
    QString lines = text;
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    mEdit->setPlainText(lines);
    // Styles of an earlier text must not carry over into the new one.
    QTextCursor all(mEdit->document());
    all.select(QTextCursor::Document);
    all.setCharFormat(QTextCharFormat());
    all.setBlockCharFormat(QTextCharFormat());
    all.clearSelection();
    mEdit->setTextCursor(all);
}

int StyledTextArea::UnitPosition(int offset) const
{
    const QString text = Text();
    int units = 0;
    for (int chars = 0; chars < offset && units < text.size(); ++chars)
        units += (text.at(units).isHighSurrogate() && units + 1 < text.size()
                  && text.at(units + 1).isLowSurrogate()) ? 2 : 1;
    return units;
}

void StyledTextArea::Select(int start, int length)
{
    const int end = Text().size();
    const int from = qBound(0, UnitPosition(qMax(0, start)), end);
    // Counted from the start so that a length past the end stops at the end.
    const int to = qBound(from, UnitPosition(qMax(0, start) + qMax(0, length)), end);
    QTextCursor cursor(mEdit->document());
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    mEdit->setTextCursor(cursor);
}

void StyledTextArea::SelectNothing()
{
    QTextCursor cursor(mEdit->document());
    cursor.setPosition(0);
    mEdit->setTextCursor(cursor);
}

void StyledTextArea::SetSelText(const QString &text)
{
    QTextCursor cursor = mEdit->textCursor();
    if (text.isEmpty())
        cursor.removeSelectedText();
    else
        cursor.insertText(text);
    mEdit->setTextCursor(cursor);
}

void StyledTextArea::SetSelBold(bool bold)
{
    QTextCharFormat format;
    format.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    mEdit->textCursor().mergeCharFormat(format);
}

void StyledTextArea::SetSelItalic(bool italic)
{
    QTextCharFormat format;
    format.setFontItalic(italic);
    mEdit->textCursor().mergeCharFormat(format);
}

int StyledTextArea::BaseTextSize() const
{
    const QFont font = mEdit->document()->defaultFont();
    const qreal points = font.pointSizeF() > 0 ? font.pointSizeF() : QFontInfo(font).pointSizeF();
    return qRound(points);
}

int StyledTextArea::SelTextSize() const
{
    const QTextCursor selection = mEdit->textCursor();
    QTextCursor probe(mEdit->document());
    if (selection.hasSelection()) {
        // The format of the character before the probe, which is the first selected one.
        const QString text = Text();
        const int start = selection.selectionStart();
        const bool pair = start + 1 < text.size() && text.at(start).isHighSurrogate();
        probe.setPosition(start + (pair ? 2 : 1));
    } else {
        probe.setPosition(selection.position());
    }
    const QTextCharFormat format = probe.charFormat();
    if (format.hasProperty(QTextFormat::FontPointSize) && format.fontPointSize() > 0)
        return qRound(format.fontPointSize());
    return BaseTextSize();
}

void StyledTextArea::SetSelTextSize(int points)
{
    QTextCharFormat format;
    format.setFontPointSize(points >= 1 ? points : BaseTextSize());
    mEdit->textCursor().mergeCharFormat(format);
}

void StyledTextArea::SetScrollPosition(int line)
{
    QScrollBar *bar = mEdit->verticalScrollBar();
    if (line <= 0) {
        bar->setValue(bar->minimum());
        return;
    }
    const QTextBlock block = mEdit->document()->findBlockByLineNumber(line);
    bar->setValue(qRound(mEdit->document()->documentLayout()->blockBoundingRect(block).top()));
}

QTextEdit *CreateStyledTextArea(QWidget *parent, const QString &name, const QRect &geometry)
{
    auto *area = new QTextEdit(parent);
    area->setObjectName(name);
    area->setGeometry(geometry);
    area->setReadOnly(true);
    area->setAcceptRichText(true);
    area->setFrameShape(QFrame::StyledPanel);
    area->setLineWrapMode(QTextEdit::WidgetWidth);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont font = QApplication::font();
    font.setPointSize(12);
    font.setBold(false);
    font.setItalic(false);
    area->setFont(font);
    area->document()->setDefaultFont(font);
    QPalette palette = area->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Base, Qt::white);
        palette.setColor(group, QPalette::Text, Qt::black);
    }
    palette.setColor(QPalette::Inactive, QPalette::Highlight, Qt::white);
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::black);
    area->setPalette(palette);
    area->viewport()->setAutoFillBackground(true);
    return area;
}

namespace {

class EdgeLock : public QObject
{
public:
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

void LockToEdges(QWidget *child)
{
    if (QWidget *parent = child->parentWidget())
        new EdgeLock(child, parent);
}
