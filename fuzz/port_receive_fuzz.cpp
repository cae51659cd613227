// Drives the port's frame reassembly with any sequence of chunks, receive-timer firings and
// zero-wait exchanges, without a serial device.
//
// Input: a stream of operations, each one byte followed by its data:
//   op % 4 == 0 or 1: a chunk of (op >> 2) bytes taken from the input (fewer at its end)
//   op % 4 == 2:      the receive timer fires, if it is running
//   op % 4 == 3:      an exchange with time-out 0 (one poll, nothing sent: the port is closed)
#include <QCoreApplication>
#include <cstdint>
#include <cstdlib>

#include "link/PacketTimer.h"
#include "link/Port.h"

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// Any packet the port assembles frames again into bytes that give the same packet back.
void checkRoundTrip(const PacketRef &packet)
{
    require(packet != nullptr);
    require(packet->ByteData().size() <= Port::MAX_PAYLOAD);
    Port sender;
    const QByteArray frame = sender.Write(*packet);
    require(frame.size() == packet->ByteData().size() + 4);
    quint8 sum = 0;
    for (char byte : frame)
        sum = quint8(sum + quint8(byte));
    require(sum == 0xFF);

    Port receiver;
    PacketRef again;
    QObject::connect(&receiver, &Port::PacketAvailable, [&again](const PacketRef &p) { again = p; });
    receiver.ReceiveChunk(frame);
    require(again != nullptr);
    require(again->OPCode() == packet->OPCode());
    require(again->StringData() == packet->StringData());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "port_receive_fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;

    Port port;
    port.PacketTimeout = 60000; // fires only when the input says so
    PacketTimer *timer = port.findChild<PacketTimer *>();
    require(timer != nullptr);

    int packets = 0;
    QObject::connect(&port, &Port::PacketAvailable, [&packets](const PacketRef &packet) {
        ++packets;
        checkRoundTrip(packet);
    });
    Packet request;
    request.OPCode(Packet::OP_GET_VERSION);

    size_t i = 0;
    while (i < size) {
        const uint8_t op = data[i++];
        switch (op % 4) {
        case 0:
        case 1: {
            const size_t length = std::min<size_t>(op >> 2, size - i);
            const int before = packets;
            port.ReceiveChunk(QByteArray(reinterpret_cast<const char *>(data + i), qsizetype(length)));
            i += length;
            require(packets - before <= 1); // one frame per chunk at most
            break;
        }
        case 2:
            if (timer->isActive()) {
                timer->stop();
                timer->Event_Action();
                require(port.State() == Port::STATE_IDLE);
            }
            break;
        case 3:
            require(port.Write(request, 0) == nullptr); // nothing can arrive on a closed port
            break;
        }
        require(port.State() == Port::STATE_IDLE || port.State() == Port::STATE_RECEIVING);
        // A frame in progress always has its time-out running.
        require(port.State() == Port::STATE_IDLE || timer->isActive());
    }
    return 0;
}
