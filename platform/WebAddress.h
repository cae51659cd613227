#pragma once
// The one seam through which the program opens a web address in the user's default browser.
// Tests install an opener that records the address in place of starting a browser.
#include <QString>
#include <functional>

namespace WebAddress {

using Opener = std::function<void(const QString &address)>;

// Installs an opener (an empty one restores the desktop's browser).
void setOpener(Opener opener);

// Opens the address. Whether a browser can open it is the desktop's business: nothing is
// reported back.
void ShowURL(const QString &address);

} // namespace WebAddress
