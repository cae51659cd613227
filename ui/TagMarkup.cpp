/*
 * Renders the mark-up in place by rereading the area's text as code points each round, finding the
 * first tag or entity, removing or replacing it through a StyledTextArea selection and, for a tag,
 * styling from its place to the end of the text. Positions are character offsets so they match
 * StyledTextArea's Select, and a later tag overrides an earlier one for all text after it.
 */
#include "ui/TagMarkup.h"

#include <QList>
#include <QTextEdit>
#include <cmath>

#include "ui/StyledTextArea.h"

namespace {

using Characters = QList<uint>;

// 0-based index of the first c at or after from, or -1.
int find(const Characters &text, uint c, int from)
{
    for (int i = qMax(0, from); i < text.size(); ++i)
        if (text.at(i) == c)
            return i;
    return -1;
}

QString toText(const Characters &text, int from, int count)
{
    // A count of 0 gives an empty part, so "<>" has empty content and its name matches nothing.
    const Characters part = text.mid(from, qMax(0, count));
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(part.constData()), part.size());
}

// The part before the first blank (all of it when there is none).
QString firstWord(const QString &content)
{
    const int blank = content.indexOf(QLatin1Char(' '));
    return blank < 0 ? content : content.left(blank);
}

bool named(const QString &name, const char *table)
{
    return name.compare(QLatin1String(table), Qt::CaseInsensitive) == 0;
}

void showTop(StyledTextArea &area)
{
    area.SetScrollPosition(0);
    area.SelectNothing();
}

} // namespace

namespace TagMarkup {

int FontTagSize(const QString &content)
{
    const int open = content.indexOf(QLatin1Char('"'));
    if (open < 0)
        return 0;
    const int close = content.indexOf(QLatin1Char('"'), open + 1);
    const QString quoted = (close < 0 ? content.mid(open + 1) : content.mid(open + 1, close - open - 1)).trimmed();

    // The leading decimal number: sign, digits, at most one point and its digits.
    int end = 0;
    if (end < quoted.size() && (quoted.at(end) == QLatin1Char('-') || quoted.at(end) == QLatin1Char('+')))
        ++end;
    bool digits = false;
    bool point = false;
    // E.g. "12.6pt" stops at the p and reads 12.6, which rounds to 13; "-3" reads -3, which
    // SetSelTextSize turns into the area's size.
    for (; end < quoted.size(); ++end) {
        const QChar c = quoted.at(end);
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits = true;
        else if (c == QLatin1Char('.') && !point)
            point = true;
        else
            break;
    }
    // A lone sign or point, such as "+.", has no digits and reads as 0.
    if (!digits)
        return 0;
    const double value = quoted.left(end).toDouble();
    // Far beyond any text size; keeps the conversion defined.
    return int(std::lround(qBound(-100000.0, value, 100000.0)));
}

} // namespace TagMarkup

void ApplyTagMarkup(QTextEdit *edit)
{
    StyledTextArea area(edit);
    // Starts at 0, so a "/font" before any "font" sets the area's own size.
    int remembered = 0;
    for (;;) {
        const QString read = area.Text();
        const Characters text = read.toUcs4();
        const int length = text.size();
        // p and q are 1-based (index + 1) so that 0 means not found; e.g. in "a<b>c" p is 2, q is
        // 4 and the content is the one character "b".
        const int p = find(text, '<', 0) + 1;
        if (p == 0)
            break;
        const int q = find(text, '>', p - 1) + 1;
        if (q == 0)
            break;
        const QString content = toText(text, p, q - p - 1);
        const QString name = firstWord(content);

        area.Select(p - 1, q - p + 1);
        area.SetSelText(QString());
        // Reaches past the shortened text: the selection ends at its end.
        area.Select(p - 1, length - p);

        if (named(name, "b"))
            area.SetSelBold(true);
        else if (named(name, "/b"))
            area.SetSelBold(false);
        else if (named(name, "i"))
            area.SetSelItalic(true);
        else if (named(name, "/i"))
            area.SetSelItalic(false);
        else if (named(name, "font")) {
            const int size = TagMarkup::FontTagSize(content);
            // Read from the first character after the tag, before the new size is set, so a second
            // "font" before "/font" overwrites it.
            remembered = area.SelTextSize();
            area.SetSelTextSize(size);
        } else if (named(name, "/font"))
            area.SetSelTextSize(remembered);
    }
    showTop(area);
}

void ApplyMarkupEntities(QTextEdit *edit)
{
    StyledTextArea area(edit);
    int searchStart = 1;
    for (;;) {
        const QString read = area.Text();
        const Characters text = read.toUcs4();
        // searchStart is 1-based like a; after a replacement the search resumes just past the new
        // bracket, e.g. "x&lt;y" becomes "x<y" and the next search starts at "y".
        const int a = find(text, '&', searchStart - 1) + 1;
        if (a == 0)
            break;
        const int e = find(text, ';', a - 1) + 1;
        if (e == 0)
            break;
        const QString word = firstWord(toText(text, a, e - a - 1));
        area.Select(a - 1, e - a + 1);
        if (named(word, "lt"))
            area.SetSelText(QStringLiteral("<"));
        else if (named(word, "gt"))
            area.SetSelText(QStringLiteral(">"));
        // An unknown entity stays; the search goes on after its "&".
        searchStart = a + 1;
    }
    showTop(area);
}
