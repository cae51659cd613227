#pragma once
// Records the web addresses the program opens, in place of the desktop's browser.
#include <QStringList>

#include "platform/WebAddress.h"

class RecordedWebAddresses
{
public:
    RecordedWebAddresses()
    {
        WebAddress::setOpener([this](const QString &address) { opened.append(address); });
    }
    ~RecordedWebAddresses() { WebAddress::setOpener({}); }

    QStringList opened;
};
