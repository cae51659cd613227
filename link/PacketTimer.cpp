#include "link/PacketTimer.h"

#include <QPointer>

#include "link/Port.h"

PacketTimer::PacketTimer(QObject *parent)
    : QTimer(parent)
{
    setSingleShot(true);
    setInterval(1000);
    // A coarse timer may fire a little early; a frame is given its whole time-out.
    setTimerType(Qt::PreciseTimer);
    connect(this, &QTimer::timeout, this, &PacketTimer::Event_Action);
}

PacketTimer::~PacketTimer()
{
    mPort = nullptr;
}

void PacketTimer::Event_Action()
{
    if (!mPort)
        return;
    if (mPort->State() == Port::STATE_RECEIVING) {
        // A handler of the time-out event may destroy the port, and this timer with it.
        QPointer<PacketTimer> self(this);
        mPort->Timeout();
        if (!self || !mPort)
            return;
    }
    mPort->ResetSocket();
}
