#pragma once
// The port's one-shot receive timer: abandons a frame that stays incomplete.
#include <QTimer>

class Port;

class PacketTimer : public QTimer
{
    Q_OBJECT
public:
    // Off, one-shot, period 1000 ms.
    explicit PacketTimer(QObject *parent = nullptr);
    ~PacketTimer() override;

    // The port that owns this timer; the timer does not keep it alive.
    Port *mPort = nullptr;

    void Event_Action();
};
