#include "platform/ShellQuote.h"

namespace {

bool isPlain(QChar c)
{
    if (c.unicode() >= 0x80)
        return false;
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
           || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || QLatin1String("/._-+,:@%").contains(c);
}

} // namespace

QString ShellEscaped(const QString &path)
{
    bool plain = !path.isEmpty();
    for (QChar c : path)
        plain = plain && isPlain(c);
    if (plain)
        return path;

    // Inside single quotes the shell takes every character as it stands, a line end
    // included; only the quote itself has to leave the quotes for a moment.
    QString quoted = QStringLiteral("'");
    for (QChar c : path) {
        if (c == QLatin1Char('\''))
            quoted += QStringLiteral("'\\''");
        else
            quoted += c;
    }
    quoted += QLatin1Char('\'');
    return quoted;
}
