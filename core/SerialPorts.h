#pragma once
// The computer's serial ports as the detection sees them: a display name and a device path.
#include <QList>
#include <QString>

struct SerialPortDescription {
    QString DisplayName;   // what the progress texts show
    QString DevicePath;    // what the port control opens and the loader tool receives
};

// The system's serial ports in the system's order.
QList<SerialPortDescription> SystemSerialPorts();
