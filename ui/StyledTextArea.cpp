/*
 * Works on a QTextEdit in code-point offsets: UnitPosition turns them into UTF-16 positions,
 * Select puts the edit's own cursor there, and the SetSel calls and SelTextSize then act on that
 * cursor, so a Select comes first. Text sizes live in each character format's FontPixelSize
 * property and fall back to the document's default font.
 */
#include "ui/StyledTextArea.h"

#include <QAbstractTextDocumentLayout>
#include <QFontInfo>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include "ui/WindowKit.h"

QString StyledTextArea::Text() const
{
    return mEdit->toPlainText();
}

void StyledTextArea::SetText(const QString &text)
{
    QString lines = text;
    // setPlainText starts a block at each newline, so a text of "a", a carriage return and "b"
    // becomes two lines.
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    mEdit->setPlainText(lines);
    // Styles of an earlier text must not carry over into the new one.
    QTextCursor all(mEdit->document());
    all.select(QTextCursor::Document);
    all.setCharFormat(QTextCharFormat());
    all.setBlockCharFormat(QTextCharFormat());
    all.clearSelection();
    // Selecting the whole document and then clearing the selection leaves the caret at the end of
    // the text.
    mEdit->setTextCursor(all);
}

int StyledTextArea::UnitPosition(int offset) const
{
    const QString text = Text();
    int units = 0;
    // Each step moves one code point: two units for a high surrogate followed by a low one, else
    // one; e.g. in "a", an emoji, "b", offset 2 gives 3. Past the text it stops at the text's
    // length.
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
    // The cursor is a copy but works on the shared document, so merging only the weight restyles
    // the selected characters and leaves their other properties.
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
    const int size = TextSize(font);
    // A font sized in points has pixel size -1, so the size it resolves to on screen is used.
    return size > 0 ? size : QFontInfo(font).pixelSize();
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
    // intProperty gives 0 when no size is set, which falls through to the area's size.
    const int size = format.intProperty(QTextFormat::FontPixelSize);
    if (size > 0)
        return size;
    return BaseTextSize();
}

void StyledTextArea::SetSelTextSize(int size)
{
    QTextCharFormat format;
    // An explicit pixel size is always written, even the area's own: size 0 in a 13-pixel area
    // writes 13.
    format.setProperty(QTextFormat::FontPixelSize, size >= 1 ? size : BaseTextSize());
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
