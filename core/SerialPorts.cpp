/*
 * Builds one display-name and device-path pair per serial port, in the order Qt's port listing
 * gives them.
 */
#include "core/SerialPorts.h"

#include <QSerialPortInfo>

QList<SerialPortDescription> SystemSerialPorts()
{
    QList<SerialPortDescription> ports;
    const auto infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos)
        ports.append({info.portName(), info.systemLocation()});
    return ports;
}
