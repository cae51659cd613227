/*
 * Sends each address to the installed opener when one is set, and otherwise to the desktop's
 * default URL handler.
 */
#include "platform/WebAddress.h"

#include <QDesktopServices>
#include <QUrl>

namespace WebAddress {

namespace {
Opener gOpener;
}

void setOpener(Opener opener)
{
    gOpener = std::move(opener);
}

void ShowURL(const QString &address)
{
    if (gOpener) {
        gOpener(address);
        return;
    }
    QDesktopServices::openUrl(QUrl(address));
}

} // namespace WebAddress
