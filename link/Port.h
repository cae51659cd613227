#pragma once
// The serial port of the target link. It frames and sends packets, reassembles the frames
// that arrive into packets, and offers a blocking request-and-reply exchange.
//
// Frame: 0x1F, L = payload size + 1, opcode, payload, check byte (the bitwise NOT of the
// 8-bit sum of every byte before it).
#include <QByteArray>
#include <QSerialPort>
#include <QString>

#include "link/Packet.h"

class PacketTimer;

class Port : public QSerialPort
{
    Q_OBJECT
public:
    static constexpr quint8 PACKET_START = 0x1F;
    static constexpr int STATE_IDLE = 0;
    static constexpr int STATE_RECEIVING = 1;
    // The length byte counts the opcode too, so a frame carries at most 254 payload bytes.
    static constexpr int MAX_PAYLOAD = 254;

    explicit Port(QObject *parent = nullptr);
    ~Port() override;

    // Handler of the serial control's data-available event: reads every byte that has
    // arrived and hands the chunk to ReceiveChunk.
    void Event_DataAvailable();
    // Handler of the serial control's error event.
    void Event_Error();
    // Back to STATE_IDLE; the buffer, the timer and the last packet stay as they are.
    void ResetSocket();
    // Frames and sends the packet and returns the frame. A payload of more than
    // MAX_PAYLOAD bytes cannot be framed: nothing is sent and the result is empty.
    QByteArray Write(const Packet &packet);
    // Sends the packet, then waits up to `timeout` ms for the next good packet; none when
    // none arrived in time (or the packet could not be framed).
    PacketRef Write(const Packet &packet, int timeout);
    // Raises PacketTimeoutOccured.
    void Timeout();
    int State() const { return mState; }

    static QString GetSerialError(int code);

    // The code that GetSerialError names for each of the serial control's error kinds.
    static int SerialErrorCode(QSerialPort::SerialPortError kind);
    // Whether an error kind is a fault of the line, which closes the port and raises Error.
    static bool IsLineError(QSerialPort::SerialPortError kind);

    // The receive steps that follow the read of a chunk: kept apart from the device so the
    // reassembly can be driven with any bytes.
    void ReceiveChunk(const QByteArray &chunk);

    // Keep-DTR-on-close: the port leaves the DTR line as it is when it closes (the line's
    // hang-up-on-close flag is cleared once the port is ours, and again after close, as Qt
    // puts back at close the line settings it found at open).
    void setKeepDTROnClose(bool keep) { mKeepDTROnClose = keep; }
    bool keepDTROnClose() const { return mKeepDTROnClose; }
    // The DTR level: set now when the port is open, else as soon as it opens. A device
    // without modem lines (a pty, some adapters) refuses it; that is not a line error.
    // Virtual so a test can see what was asked of a line that has no modem lines.
    virtual void setDTR(bool high);
    // The level last asked for: -1 never, else 0 low or 1 high.
    int requestedDTR() const { return mWantedDTR; }

    // Opens the port only when no other program holds it. A port is held when its lock
    // file is taken (Qt checks it before it opens), when it is in exclusive mode (TIOCEXCL;
    // checked here too, as root may open such a port all the same) or when another
    // descriptor has an flock() on it. A held port is left exactly as it was: open fails
    // and Error(100, "Access Denied") is raised. Opening a device other than the last one
    // starts with an idle receive state, so bytes from one device never join another's.
    bool open(OpenMode mode) override;
    void close() override;

signals:
    void PacketAvailable(PacketRef packet);
    void Error(int code, const QString &message);
    void DataAvailable(const QByteArray &data);
    void BadCheckSumReceived();
    void PacketTimeoutOccured();

protected:
    // One poll of the blocking exchange: checks the line and delivers the data-available
    // event for the bytes that have arrived. Virtual so a test can count or script it.
    virtual void Poll();
    // Whether bytes written have yet to leave the line: the kernel still queues some for the
    // device, or a UART's transmitter still holds some. Virtual so a test can play a device
    // that never drains (a pty always reads as drained).
    virtual bool OutputPending();
    // Asks the open device about its line (an ioctl that fills in an int): false when no
    // device is open or it refuses the request. Virtual so a test can play a UART.
    virtual bool QueryLine(unsigned long request, int *value);
    // Discards the bytes written that have not left the line. Virtual so a test can see it.
    virtual void DiscardOutput();

private:
    void Drain(int waitMs);

    QByteArray mReceivedData;
    PacketRef mReceivedPacket;
    int mState = STATE_IDLE;
    PacketTimer *mPacketTimer = nullptr;

public:
    int PacketTimeout = 1000; // ms a begun frame may take

private:
    bool mKeepDTROnClose = false;
    int mWantedDTR = -1;          // -1 never set, else 0 low / 1 high
    bool mErrorReported = false;  // an error has closed the port since it last opened
    bool mAnnouncingChunk = false; // DataAvailable is being raised
    QString mLastDevice;           // the device the port last tried to open
    int mHoldFd = -1;              // our own descriptor on the open device (see open())
};
