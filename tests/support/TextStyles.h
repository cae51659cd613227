#pragma once
// The style a text area's document holds for one character, read from its fragments, for
// tests of rendered text. Positions count characters (code points), not UTF-16 units.
#include <QFont>
#include <QFontInfo>
#include <QString>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QtTest>

struct CharStyle {
    int at;
    bool bold;
    bool italic;
    int size;   // in pixels as drawn; text without a size of its own has the document's
};

inline bool operator==(const CharStyle &a, const CharStyle &b)
{
    return a.at == b.at && a.bold == b.bold && a.italic == b.italic && a.size == b.size;
}

Q_DECLARE_METATYPE(CharStyle)

namespace QTest {
template <>
inline char *toString(const CharStyle &s)
{
    return qstrdup(qPrintable(QStringLiteral("char %1: %2%3%4 px")
                                  .arg(s.at)
                                  .arg(s.bold ? QStringLiteral("bold ") : QString())
                                  .arg(s.italic ? QStringLiteral("italic ") : QString())
                                  .arg(s.size)));
}
} // namespace QTest

inline CharStyle plainAt(int at, int size = 12) { return {at, false, false, size}; }
inline CharStyle boldAt(int at, int size = 12) { return {at, true, false, size}; }
inline CharStyle italicAt(int at, int size = 12) { return {at, false, true, size}; }

inline CharStyle styleAt(const QTextEdit &edit, int at)
{
    const QList<uint> chars = edit.toPlainText().toUcs4();
    const int unit = QString::fromUcs4(reinterpret_cast<const char32_t *>(chars.constData()), qMin(at, int(chars.size()))).size();
    const QTextDocument *doc = edit.document();
    const QTextBlock block = doc->findBlock(unit);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (fragment.position() <= unit && unit < fragment.position() + fragment.length()) {
            const QTextCharFormat f = fragment.charFormat();
            // The size as drawn, so that a size set in points (a third larger) cannot pass.
            const int size = QFontInfo(f.font().resolve(doc->defaultFont())).pixelSize();
            return {at, f.fontWeight() >= QFont::Bold, f.fontItalic(), size};
        }
    }
    return {at, false, false, -1};
}

// The style of the character at the first place text occurs, shifted by offset characters.
inline CharStyle styleOf(const QTextEdit &edit, const QString &text, int offset = 0)
{
    const QString all = edit.toPlainText();
    const int unit = all.indexOf(text);
    if (unit < 0)
        return {-1, false, false, -1};
    const int at = int(all.left(unit).toUcs4().size()) + offset;
    CharStyle style = styleAt(edit, at);
    style.at = offset;
    return style;
}
