/*
 * Shows a caution box with an OK button whose text sets the headline above the detail, parted by a
 * blank line.
 */
#include "core/Warning.h"

#include "platform/Dialogs.h"

void ShowWarning(const QString &headline, const QString &detail)
{
    const QString eol = Dialogs::EndOfLine();
    Dialogs::MsgBox(headline + eol + eol + detail, Dialogs::MB_OK + Dialogs::MB_IconCaution,
                    QStringLiteral("Brenik OS Updater - Warning"));
}
