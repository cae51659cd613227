#include "link/Port.h"

#include <QCoreApplication>
#include <QFile>
#include <chrono>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "link/PacketTimer.h"

namespace {

// How long the send waits for the frame to leave; a frame is at most 258 bytes.
constexpr int kWriteWaitMs = 2000;

double nowMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// The device path that QSerialPort opens for a port name.
QString devicePath(const QString &portName)
{
    if (portName.startsWith(QLatin1Char('/')) || portName.startsWith(QLatin1String("./"))
        || portName.startsWith(QLatin1String("../")))
        return portName;
    return QLatin1String("/dev/") + portName;
}

// Clears the line's hang-up-on-close flag, so the last close leaves DTR as it is.
void clearHangUpOnClose(int fd)
{
    termios settings {};
    if (fd >= 0 && ::tcgetattr(fd, &settings) == 0 && (settings.c_cflag & HUPCL)) {
        settings.c_cflag &= ~tcflag_t(HUPCL);
        ::tcsetattr(fd, TCSANOW, &settings);
    }
}

// Whether another program holds the device open on fd: exclusive mode, or an flock() of
// its own. On success fd keeps an flock() of ours until it is closed.
bool heldByAnother(int fd)
{
    int exclusive = 0;
    if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive)
        return true;
    return ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

// The check byte of a frame: the bitwise NOT of the 8-bit sum of its first `count` bytes.
quint8 checkByte(const QByteArray &frame, int count)
{
    quint8 sum = 0;
    for (int i = 0; i < count; ++i)
        sum = quint8(sum + quint8(frame.at(i)));
    return quint8(~sum);
}

} // namespace

Port::Port(QObject *parent)
    : QSerialPort(parent)
{
    mPacketTimer = new PacketTimer(this);
    mPacketTimer->mPort = this;
    connect(this, &QIODevice::readyRead, this, &Port::Event_DataAvailable);
    connect(this, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError) { Event_Error(); });
}

Port::~Port()
{
    // The base class closes the port after this part is gone: no handler may run then.
    disconnect(this, &QIODevice::readyRead, this, nullptr);
    disconnect(this, &QSerialPort::errorOccurred, this, nullptr);
    if (isOpen() || mHoldFd >= 0)
        close();
    mPacketTimer->mPort = nullptr;
    delete mPacketTimer;
    mPacketTimer = nullptr;
}

bool Port::open(OpenMode mode)
{
    if (isOpen())
        return QSerialPort::open(mode); // reports "already open"
    mErrorReported = false;

    const QString path = devicePath(portName());
    if (path != mLastDevice) {
        // A frame begun by another device can never be finished by this one.
        mLastDevice = path;
        mState = STATE_IDLE;
        mPacketTimer->stop();
    }

    // A descriptor of our own, which changes nothing on the line, to look at the device
    // before anything else does. It stays open with the port: Qt puts back the line settings
    // it found at open when it closes, and with our descriptor still open that close is not
    // the last, so the hang-up flag can be cleared once more before the line is let go.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 && heldByAnother(fd)) {
        ::close(fd);
        mErrorReported = true;
        emit Error(SerialErrorCode(QSerialPort::PermissionError),
                   GetSerialError(SerialErrorCode(QSerialPort::PermissionError)));
        return false;
    }
    // Qt takes the port's lock file and exclusive mode, and reports why it cannot.
    if (!QSerialPort::open(mode)) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    mHoldFd = fd >= 0 ? fd : ::fcntl(int(handle()), F_DUPFD_CLOEXEC, 0);
    if (mKeepDTROnClose)
        clearHangUpOnClose(int(handle()));
    if (mWantedDTR >= 0)
        setDataTerminalReady(mWantedDTR == 1);
    return isOpen();
}

void Port::close()
{
    QSerialPort::close();
    if (mHoldFd >= 0) {
        if (mKeepDTROnClose)
            clearHangUpOnClose(mHoldFd);
        ::close(mHoldFd);
        mHoldFd = -1;
    }
}

void Port::setDTR(bool high)
{
    mWantedDTR = high ? 1 : 0;
    if (isOpen())
        setDataTerminalReady(high);
}

void Port::Event_DataAvailable()
{
    // A handler of DataAvailable that yields may bring us back here; its bytes wait in the
    // read buffer and are taken below, after the chunk being announced, so chunks keep
    // their order.
    if (mAnnouncingChunk)
        return;
    // Qt raises readyRead no more for bytes that arrive while a readyRead handler runs
    // (a handler of ours may yield or run an exchange), so whatever is left is read now.
    do {
        ReceiveChunk(isOpen() ? readAll() : QByteArray());
    } while (isOpen() && bytesAvailable() > 0);
}

void Port::ReceiveChunk(const QByteArray &chunk)
{
    const bool announcing = mAnnouncingChunk;
    mAnnouncingChunk = true;
    emit DataAvailable(chunk);
    mAnnouncingChunk = announcing;
    if (chunk.isEmpty())
        return;

    if (mState == STATE_IDLE)
        mReceivedData = chunk;
    else
        mReceivedData += chunk;

    const qsizetype n = mReceivedData.size();
    const auto byteAt = [this](qsizetype i) { return quint8(mReceivedData.at(i)); };

    // No search for a start byte: anything else in front drops the whole chunk.
    if (byteAt(0) != PACKET_START) {
        mState = STATE_IDLE;
        return;
    }

    // The time-out counts from the chunk that began the frame.
    if (!mPacketTimer->isActive()) {
        mPacketTimer->setInterval(qMax(0, PacketTimeout));
        mPacketTimer->start();
    }

    if (n < 2) {
        mState = STATE_RECEIVING;
        return;
    }
    const int length = byteAt(1);
    if (n < length + 3) {
        mState = STATE_RECEIVING;
        return;
    }

    mPacketTimer->stop();

    // A frame must hold at least its opcode; one whose length byte is 0 is corrupt and is
    // discarded like a frame with a wrong check byte.
    if (length == 0) {
        mState = STATE_IDLE;
        emit BadCheckSumReceived();
        return;
    }

    if (byteAt(length + 2) != checkByte(mReceivedData, length + 2)) {
        mState = STATE_IDLE;
        emit BadCheckSumReceived();
        return;
    }

    auto packet = std::make_shared<Packet>();
    packet->OPCode(byteAt(2));
    const QByteArray payload = mReceivedData.mid(3, length - 1);
    packet->ByteData(QList<quint8>(payload.begin(), payload.end()));
    mState = STATE_IDLE;
    mReceivedPacket = packet;
    emit PacketAvailable(packet);
}

void Port::ResetSocket()
{
    mState = STATE_IDLE;
}

QByteArray Port::Write(const Packet &packet)
{
    const QList<quint8> payload = packet.ByteData();
    if (payload.size() > MAX_PAYLOAD)
        return QByteArray();

    mReceivedPacket = nullptr;

    const int p = int(payload.size());
    QByteArray frame(p + 4, '\0');
    frame[0] = char(PACKET_START);
    frame[1] = char(p + 1);
    frame[2] = char(packet.OPCode());
    for (int i = 0; i < p; ++i)
        frame[3 + i] = char(payload[i]);
    frame[p + 3] = char(checkByte(frame, p + 3));

    if (isOpen()) {
        write(frame);
        const double start = nowMs();
        while (isOpen() && bytesToWrite() > 0) {
            const int left = kWriteWaitMs - int(nowMs() - start);
            if (left <= 0 || !waitForBytesWritten(left))
                break;
        }
        // Written means handed to the kernel; the frame has left once the line is drained.
        if (isOpen())
            Drain(kWriteWaitMs - int(nowMs() - start));
    }
    return frame;
}

// Waits up to waitMs for the line to drain, so the reply's time-out does not count the
// sending. Not tcdrain(), which has no time limit: a device that stops reading (a USB serial
// device whose firmware hangs) never drains. What is left when the time is up is discarded,
// so that closing the port does not wait for it either.
void Port::Drain(int waitMs)
{
    const double deadline = nowMs() + waitMs;
    while (OutputPending()) {
        if (nowMs() >= deadline) {
            DiscardOutput();
            return;
        }
        // About one character's time at 9600 baud: a working line drains within a few looks.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool Port::OutputPending()
{
    int queued = 0;
    if (QueryLine(TIOCOUTQ, &queued) && queued > 0)
        return true;
    // Past the kernel's queue a UART's own FIFO may still hold the frame's last bytes.
    // Devices that cannot tell (ptys, USB adapters) refuse the request.
    int lineStatus = 0;
    return QueryLine(TIOCSERGETLSR, &lineStatus) && !(lineStatus & TIOCSER_TEMT);
}

bool Port::QueryLine(unsigned long request, int *value)
{
    const int fd = int(handle());
    return fd >= 0 && ::ioctl(fd, request, value) == 0;
}

void Port::DiscardOutput()
{
    // The kernel's queue (TCOFLUSH) and whatever Qt had not yet handed to it.
    clear(QSerialPort::Output);
}

PacketRef Port::Write(const Packet &packet, int timeout)
{
    // Inside a DataAvailable handler the chunk being announced is not yet received, and
    // every byte that arrives now waits for it: a reply could never be seen. Refused at
    // once, with nothing sent.
    if (mAnnouncingChunk) {
        qWarning("Port: a blocking exchange cannot run inside a DataAvailable handler");
        return nullptr;
    }
    if (Write(packet).isEmpty())
        return nullptr;

    const double start = nowMs();
    double elapsed = 0;
    do {
        Poll();
        QCoreApplication::processEvents();
        elapsed = nowMs() - start;
    } while (!(elapsed >= double(timeout) || mReceivedPacket));
    return mReceivedPacket;
}

void Port::Poll()
{
    if (!isOpen())
        return;
    // A zero-wait poll reads what has arrived and normally raises readyRead for it; inside a
    // readyRead handler Qt raises it no more, so whatever is left is read here.
    waitForReadyRead(0);
    if (isOpen() && bytesAvailable() > 0)
        Event_DataAvailable();
}

void Port::Timeout()
{
    emit PacketTimeoutOccured();
}

void Port::Event_Error()
{
    const QSerialPort::SerialPortError kind = error();
    if (!IsLineError(kind))
        return;
    // A hung-up line keeps reporting the same fault; it is reported once per open.
    if (mErrorReported)
        return;
    mErrorReported = true;
    if (isOpen())
        close();
    const int code = SerialErrorCode(kind);
    emit Error(code, GetSerialError(code));
}

// The serial control's error kinds and the codes that GetSerialError names. Kinds with a
// text of their own take its code; every other kind takes 1000 + its number in
// QSerialPort::SerialPortError, which GetSerialError names "Error <code>". Qt 6 reports no
// framing or stop-bit faults, so codes 103 and 104 do not arise.
int Port::SerialErrorCode(QSerialPort::SerialPortError kind)
{
    switch (kind) {
    case QSerialPort::NoError:
        return 0;
    case QSerialPort::PermissionError:
        return 100; // "Access Denied"
    case QSerialPort::DeviceNotFoundError:
        return 101; // "Port Not Found"
    case QSerialPort::UnsupportedOperationError:
        return 102; // "Invalid Options"
    case QSerialPort::OpenError:          // 1003: already open
    case QSerialPort::WriteError:         // 1004
    case QSerialPort::ReadError:          // 1005: e.g. the far end hung up
    case QSerialPort::ResourceError:      // 1006: e.g. the adapter was unplugged
    case QSerialPort::UnknownError:       // 1008
    case QSerialPort::TimeoutError:       // 1009
    case QSerialPort::NotOpenError:       // 1010
        break;
    }
    return 1000 + int(kind);
}

// Faults of the line or the device. Not among them: NoError (every open reports it),
// TimeoutError (every zero-wait poll without data reports it), UnsupportedOperationError
// (a device without modem lines refuses DTR), and OpenError and NotOpenError, which
// report a call made in the wrong state and leave the port as it is.
bool Port::IsLineError(QSerialPort::SerialPortError kind)
{
    switch (kind) {
    case QSerialPort::DeviceNotFoundError:
    case QSerialPort::PermissionError:
    case QSerialPort::WriteError:
    case QSerialPort::ReadError:
    case QSerialPort::ResourceError:
    case QSerialPort::UnknownError:
        return true;
    case QSerialPort::NoError:
    case QSerialPort::OpenError:
    case QSerialPort::UnsupportedOperationError:
    case QSerialPort::TimeoutError:
    case QSerialPort::NotOpenError:
        return false;
    }
    return false;
}

QString Port::GetSerialError(int code)
{
    switch (code) {
    case 0:
        return QStringLiteral("No Error");
    case 2:
    case 101:
        return QStringLiteral("Port Not Found");
    case 5:
    case 100:
        return QStringLiteral("Access Denied");
    case 102:
        return QStringLiteral("Invalid Options");
    case 103:
        return QStringLiteral("No Stop Bit received");
    case 104:
        return QStringLiteral("Stop Bit received too early");
    default:
        return QStringLiteral("Error ") + QString::number(code);
    }
}
