#pragma once
// What the tag mark-up needs of a styled, read-only, multi-line text area, over a QTextEdit
// and its own selection. Offsets and lengths count characters (Unicode code points), not the
// UTF-16 units of QString, so a character outside the Basic Multilingual Plane is one
// position. The lines of the area's text are counted as one character each at their end.
// Text sizes are the windows' points, each drawn as one pixel (see SetTextSize in WindowKit).
#include <QString>

class QTextEdit;

class StyledTextArea
{
public:
    explicit StyledTextArea(QTextEdit *edit) : mEdit(edit) {}

    // The whole text; line ends read as "\n".
    QString Text() const;
    // Puts text into the area whole, in the area's own font and size, plain. A carriage
    // return (13) ends a line.
    void SetText(const QString &text);

    // Selects length characters from the 0-based offset start. A length that reaches past
    // the end of the text ends the selection at the end of the text.
    void Select(int start, int length);
    // Nothing selected (selection start -1, length 0): the caret stands before the first
    // character.
    void SelectNothing();

    // Replaces the selected text; the new text takes the style of the text it replaces.
    void SetSelText(const QString &text);
    void SetSelBold(bool bold);
    void SetSelItalic(bool italic);
    // The selection's text size, a whole number: that of its first character (a line end at
    // its start counts as the first character of the next line), or, with nothing selected,
    // that of the caret. Text without a size of its own has the area's size.
    int SelTextSize() const;
    // Sets the selection's text size; a size below 1 gives the area's own size.
    void SetSelTextSize(int size);

    // Scrolls so that the given line (0 the first) is the top one; 0 is the only use.
    void SetScrollPosition(int line);

    // The area's own text size.
    int BaseTextSize() const;

private:
    // The UTF-16 position in the document of the character offset.
    int UnitPosition(int offset) const;

    QTextEdit *mEdit;
};
