/*
 * Tests for Port, a QSerialPort subclass that frames outgoing packets and parses incoming bytes
 * with a receive state machine. ReceiveChunk feeds that machine directly: each chunk is announced
 * on DataAvailable, a whole frame with a good check byte becomes PacketAvailable, a bad one
 * BadCheckSumReceived, and a child PacketTimer runs while a frame is half received. Write without
 * a time-out only sends and returns the frame; with one it sends, waits for the line to drain,
 * then polls until a reply comes or the time runs out. Most tests talk to PtyTarget, a fake device
 * on a pseudo-terminal, and ScriptedPort overrides the protected hooks to count polls and fake the
 * line's state. The last tests cover opening, error reporting and lines held by other programs.
 */
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <fcntl.h>
#include <unistd.h>

#include "support/PtyTarget.h"
#include "link/PacketTimer.h"
#include "link/Port.h"

Q_DECLARE_METATYPE(PtyTarget::Response)

namespace {

// Decodes each hex string on its own, so the list keeps the chunk boundaries that ReceiveChunk is
// fed with.
QList<QByteArray> hexChunks(const QList<QByteArray> &hex)
{
    QList<QByteArray> chunks;
    for (const QByteArray &h : hex)
        chunks.append(QByteArray::fromHex(h));
    return chunks;
}

// Builds an outgoing packet; with the default empty payload the frame carries the code alone.
Packet makePacket(quint8 code, const QByteArray &payload = QByteArray())
{
    Packet packet;
    packet.OPCode(code);
    packet.StringData(payload);
    return packet;
}

// The receive timer is found among the port's children by type; the tests dereference the result,
// so each Port is expected to own one.
PacketTimer *timerOf(const Port &port)
{
    return port.findChild<PacketTimer *>();
}

// Opens the port on the fake target with the line settings the detection uses.
bool openOn(Port &port, const PtyTarget &target)
{
    port.setPortName(target.devicePath());
    port.setBaudRate(QSerialPort::Baud9600);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    return port.open(QIODevice::ReadWrite);
}

// A port whose poll can be counted and scripted, and whose line can be made slow to drain.
class ScriptedPort : public Port
{
public:
    // Counts every Poll call, scripted or passed on to Port.
    int polls = 0;
    // When set, it replaces Port::Poll entirely, so nothing is read from the device unless the
    // script feeds bytes through ReceiveChunk.
    std::function<void(ScriptedPort &)> onPoll;
    // Whether the line still holds output; unset, the device tells.
    std::function<bool(ScriptedPort &)> onOutputPending;
    // Only watches the discard: Port::DiscardOutput still runs after it.
    std::function<void(ScriptedPort &)> onDiscardOutput;
    // The device's answer to a question about its line; unset, the device answers.
    std::function<bool(unsigned long request, int *value)> onQueryLine;

    // Public way into the protected hook, so the same override that Write uses can be tested on
    // its own.
    bool outputPending() { return OutputPending(); }

protected:
    bool OutputPending() override { return onOutputPending ? onOutputPending(*this) : Port::OutputPending(); }
    bool QueryLine(unsigned long request, int *value) override
    {
        return onQueryLine ? onQueryLine(request, value) : Port::QueryLine(request, value);
    }
    void DiscardOutput() override
    {
        if (onDiscardOutput)
            onDiscardOutput(*this);
        Port::DiscardOutput();
    }
    void Poll() override
    {
        ++polls;
        if (onPoll)
            onPoll(*this);
        else
            Port::Poll();
    }
};

// A whole frame for code 255 with no payload: start byte 1F, length 01 counting the code alone,
// code FF, check byte E0. In every frame in these tests the bytes add up to 0xFF modulo 256, e.g.
// 1F+01+FF+E0 = 0x1FF.
const QByteArray kEmptySuccess = QByteArray::fromHex("1F01FFE0");

} // namespace

class tst_Port : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    // The receive state machine, chunk by chunk.
    void receive_data();
    void receive();
    void receiveTimerCountsFromTheFirstChunk();
    void receiveTimerFiring();
    void destroyedWithArmedTimer();

    // The blocking exchange, pass by pass.
    void exchangePasses_data();
    void exchangePasses();
    void exchangeIgnoresPacketFromBeforeTheSend();

    // Against a fake target on a pseudo-terminal.
    void framesOnTheWire_data();
    void framesOnTheWire();
    void oversizedPayloadIsRefused();
    void exchange_data();
    void exchange();
    void stateBetweenChunks();
    void timeoutZeroPollsOnce();
    void exchangeFromAPacketHandler();
    void chunksKeepOrderWhenAHandlerYields();
    void unfinishedFrameAcrossOpens_data();
    void unfinishedFrameAcrossOpens();
    void outputPending_data();
    void outputPending();
    void timeOutCountsFromTheDrainedLine();
    void lineThatNeverDrainsIsGivenUp();
    void exchangeInsideDataAvailableIsRefused();
    void receiveTimerAbandonsFrame();
    void hangUpClosesPortOnce();
    void nonLineErrorsKeepPortOpen();
    void openFailureReportsError();
    void keepDTROnClose_data();
    void keepDTROnClose();
    void portHeldByAnotherProgramIsLeftAlone_data();
    void portHeldByAnotherProgramIsLeftAlone();

    // Error codes and their texts.
    void serialErrorTexts_data();
    void serialErrorTexts();
    void errorKindCodes_data();
    void errorKindCodes();
};

// Stops the run early when the system cannot give a pseudo-terminal pair, since most tests below
// need one.
void tst_Port::initTestCase()
{
    PtyTarget probe;
    QVERIFY2(probe.isValid(), "cannot create a pseudo-terminal pair");
}

void tst_Port::receive_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<int>("packets");
    QTest::addColumn<int>("lastCode");
    QTest::addColumn<QByteArray>("lastPayload");
    QTest::addColumn<int>("badCheckSums");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("timerOn");

    // The port's state is compared as an int, so the two states are taken as ints once for all
    // rows.
    const int idle = Port::STATE_IDLE;
    const int receiving = Port::STATE_RECEIVING;
    QTest::newRow("empty success") << hexChunks({"1F01FFE0"}) << 1 << 255 << QByteArray() << 0 << idle << false;
    QTest::newRow("success with payload") << hexChunks({"1F04FF312E304E"}) << 1 << 255 << QByteArray("1.0") << 0
                                          << idle << false;
    QTest::newRow("three chunks") << hexChunks({"1F", "01FF", "E0"}) << 1 << 255 << QByteArray() << 0 << idle
                                  << false;
    QTest::newRow("two of three chunks") << hexChunks({"1F", "01FF"}) << 0 << -1 << QByteArray() << 0
                                         << receiving << true;
    QTest::newRow("start byte only") << hexChunks({"1F"}) << 0 << -1 << QByteArray() << 0 << receiving << true;
    // While idle, a chunk that does not begin with the start byte is dropped whole, even if a
    // whole frame follows inside it.
    QTest::newRow("noise before a frame drops the chunk")
        << hexChunks({"001F01FFE0"}) << 0 << -1 << QByteArray() << 0 << idle << false;
    QTest::newRow("noise, then a frame in the next chunk")
        << hexChunks({"00", "1F01FFE0"}) << 1 << 255 << QByteArray() << 0 << idle << false;
    // Only the first frame in a chunk is taken; the bytes after it are thrown away, not kept for
    // the next frame.
    QTest::newRow("frame followed by another frame")
        << hexChunks({"1F01FFE01F01FEE1"}) << 1 << 255 << QByteArray() << 0 << idle << false;
    // Even a begun frame at the end of a chunk is thrown away, so its tail in the next chunk
    // starts nothing and is dropped as noise.
    QTest::newRow("bytes after a frame do not begin the next")
        << hexChunks({"1F01FFE01F04", "FF312E304E"}) << 1 << 255 << QByteArray() << 0 << idle << false;
    QTest::newRow("two frames in two chunks") << hexChunks({"1F01FEE1", "1F01FFE0"}) << 2 << 255 << QByteArray() << 0
                                              << idle << false;
    // A wrong check byte and a zero length byte both count as bad checksums and leave the machine
    // idle with the timer stopped.
    QTest::newRow("wrong check byte") << hexChunks({"1F01FFE1"}) << 0 << -1 << QByteArray() << 1 << idle << false;
    QTest::newRow("length byte 0 is discarded") << hexChunks({"1F00E0"}) << 0 << -1 << QByteArray() << 1 << idle
                                                << false;
    QTest::newRow("empty chunk") << QList<QByteArray> {QByteArray()} << 0 << -1 << QByteArray() << 0 << idle
                                 << false;
    // 254 is the largest payload: with the code it gives the largest length byte, FF. Splitting at
    // byte 100 cuts the frame inside its payload.
    QByteArray big(254, '\x5A');
    QTest::newRow("254-byte payload") << QList<QByteArray> {PtyTarget::Frame(255, big)} << 1 << 255 << big << 0
                                      << idle << false;
    QTest::newRow("254-byte payload in pieces")
        << QList<QByteArray> {PtyTarget::Frame(251, big).left(100), PtyTarget::Frame(251, big).mid(100)} << 1
        << 251 << big << 0 << idle << false;
}

void tst_Port::receive()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(int, packets);
    QFETCH(int, lastCode);
    QFETCH(QByteArray, lastPayload);
    QFETCH(int, badCheckSums);
    QFETCH(int, state);
    QFETCH(bool, timerOn);

    // A port that is never opened: the chunks go straight to ReceiveChunk, so no device is needed.
    Port port;
    QSignalSpy data(&port, &Port::DataAvailable);
    QSignalSpy available(&port, &Port::PacketAvailable);
    QSignalSpy bad(&port, &Port::BadCheckSumReceived);
    for (const QByteArray &chunk : chunks)
        port.ReceiveChunk(chunk);

    // Every chunk is announced on DataAvailable exactly as given, even one that is dropped or
    // empty.
    QCOMPARE(data.count(), chunks.size());
    for (int i = 0; i < chunks.size(); ++i)
        QCOMPARE(data.at(i).at(0).toByteArray(), chunks.at(i));
    QCOMPARE(available.count(), packets);
    if (packets > 0) {
        // Only the last packet is checked; the signal carries it as a shared PacketRef in its
        // first argument.
        const auto packet = available.last().at(0).value<PacketRef>();
        QVERIFY(packet);
        QCOMPARE(int(packet->OPCode()), lastCode);
        QCOMPARE(packet->StringData(), lastPayload);
    }
    QCOMPARE(bad.count(), badCheckSums);
    QCOMPARE(port.State(), state);
    QCOMPARE(timerOf(port)->isActive(), timerOn);
}

void tst_Port::receiveTimerCountsFromTheFirstChunk()
{
    Port port;
    // With 5000 ms, 200 ms after the first chunk at most about 4800 ms should remain; 4850 leaves
    // 50 ms for scheduling, while a restart by the second chunk would leave nearly 5000.
    port.PacketTimeout = 5000;
    port.ReceiveChunk(QByteArray::fromHex("1F"));
    PacketTimer *timer = timerOf(port);
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 5000);
    QTest::qSleep(200);
    port.ReceiveChunk(QByteArray::fromHex("04"));
    QVERIFY(timer->isActive());
    QVERIFY2(timer->remainingTime() <= 4850, "a later chunk of the frame restarted the time-out");

    // The rest of the frame completes it, and completion stops the timer.
    port.ReceiveChunk(QByteArray::fromHex("FF312E304E"));
    QVERIFY(!timer->isActive());
}

void tst_Port::receiveTimerFiring()
{
    Port port;
    QSignalSpy timeouts(&port, &Port::PacketTimeoutOccured);
    QSignalSpy available(&port, &Port::PacketAvailable);
    PacketTimer *timer = timerOf(port);
    // The timer keeps a pointer to the port it belongs to; below, Event_Action is called by hand,
    // so no real waiting is needed.
    QCOMPARE(timer->mPort, &port);

    timer->Event_Action(); // idle: nothing to abandon
    QCOMPARE(timeouts.count(), 0);
    QCOMPARE(port.State(), Port::STATE_IDLE);

    port.ReceiveChunk(QByteArray::fromHex("1F04FF"));
    QCOMPARE(port.State(), Port::STATE_RECEIVING);
    // The armed timer is stopped before the call by hand, so a real firing cannot add a second
    // time-out to the count.
    timer->stop();
    timer->Event_Action();
    QCOMPARE(timeouts.count(), 1);
    QCOMPARE(port.State(), Port::STATE_IDLE);

    // The rest of the abandoned frame is dropped; the next frame is received whole.
    port.ReceiveChunk(QByteArray::fromHex("312E304E"));
    QCOMPARE(available.count(), 0);
    port.ReceiveChunk(kEmptySuccess);
    QCOMPARE(available.count(), 1);

    port.ReceiveChunk(QByteArray::fromHex("1F"));
    port.ResetSocket(); // the state only
    QCOMPARE(port.State(), Port::STATE_IDLE);
    // ResetSocket leaves the timer running although the state is idle; when it fires it finds
    // nothing to abandon, as the first call above showed.
    QVERIFY(timer->isActive());
}

void tst_Port::destroyedWithArmedTimer()
{
    auto *port = new Port;
    // A 1 ms time-out armed by the start byte falls due well within the 20 ms wait below.
    port->PacketTimeout = 1;
    port->ReceiveChunk(QByteArray::fromHex("1F"));
    delete port;
    QTest::qWait(20); // a timer left behind would call into the freed port
}

void tst_Port::exchangePasses_data()
{
    QTest::addColumn<int>("timeout");
    QTest::addColumn<int>("pollSleepMs");
    QTest::addColumn<bool>("replyInPoll");
    QTest::addColumn<bool>("expectPacket");
    QTest::addColumn<int>("expectPolls"); // -1: at least one

    // The rows walk the poll loop: a zero or negative time-out still makes one pass, a reply fed
    // in that pass is returned, and with no reply the passes repeat until the time runs out.
    QTest::newRow("timeout 0, no reply") << 0 << 0 << false << false << 1;
    QTest::newRow("timeout 0, reply") << 0 << 0 << true << true << 1;
    QTest::newRow("negative timeout still polls") << -5 << 0 << false << false << 1;
    // The pass sleeps 60 ms, past the 20 ms time-out, yet the reply fed in it is still returned
    // after that single poll.
    QTest::newRow("reply in the pass the time-out passes") << 20 << 60 << true << true << 1;
    QTest::newRow("time runs out") << 30 << 0 << false << false << -1;
}

void tst_Port::exchangePasses()
{
    QFETCH(int, timeout);
    QFETCH(int, pollSleepMs);
    QFETCH(bool, replyInPoll);
    QFETCH(bool, expectPacket);
    QFETCH(int, expectPolls);

    ScriptedPort port;
    // The scripted poll stands in for reading the device; only the first poll feeds the reply, so
    // later ones find nothing new.
    port.onPoll = [&](ScriptedPort &p) {
        if (pollSleepMs > 0)
            QTest::qSleep(pollSleepMs);
        if (replyInPoll && p.polls == 1)
            p.ReceiveChunk(kEmptySuccess);
    };
    QElapsedTimer clock;
    clock.start();
    const PacketRef reply = port.Write(makePacket(Packet::OP_GET_VERSION), timeout);
    QCOMPARE(bool(reply), expectPacket);
    if (expectPolls >= 0)
        QCOMPARE(port.polls, expectPolls);
    else
        QVERIFY(port.polls >= 1);
    // A missed reply must cost at least the whole time-out; for zero and negative time-outs this
    // holds at once.
    if (!expectPacket)
        QVERIFY(clock.elapsed() >= timeout);
}

void tst_Port::exchangeIgnoresPacketFromBeforeTheSend()
{
    ScriptedPort port;
    // An empty script keeps every poll from reading; the frame fed before Write is already
    // complete and must not be taken as the reply.
    port.onPoll = [](ScriptedPort &) {};
    port.ReceiveChunk(kEmptySuccess);
    QCOMPARE(port.Write(makePacket(Packet::OP_GET_VERSION), 0), PacketRef());
}

void tst_Port::framesOnTheWire_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("frame");

    // A frame is the start byte, a length counting the code and payload, the code, the payload and
    // a check byte: 1F 01 01 DE carries code 1 and no payload.
    QTest::newRow("version request") << 1 << QByteArray() << QByteArray::fromHex("1F0101DE");
    QTest::newRow("ping") << 0 << QByteArray() << QByteArray::fromHex("1F0100DF");
    QTest::newRow("bad checksum reply") << 254 << QByteArray() << QByteArray::fromHex("1F01FEE1");
    QTest::newRow("success with 1.0") << 255 << QByteArray("1.0") << QByteArray::fromHex("1F04FF312E304E");
    QTest::newRow("254-byte payload") << 1 << QByteArray(254, '\0')
                                      << QByteArray::fromHex("1FFF01") + QByteArray(254, '\0')
                                             + QByteArray::fromHex("E0");
}

void tst_Port::framesOnTheWire()
{
    QFETCH(int, code);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, frame);

    PtyTarget target;
    Port port;
    QVERIFY(openOn(port, target));
    const Packet packet = makePacket(quint8(code), payload);
    // Write without a time-out only sends, returning the exact bytes it put on the line, which the
    // target must receive unchanged.
    QCOMPARE(port.Write(packet), frame);
    QVERIFY(target.waitForRequests(1));
    QCOMPARE(target.received(), frame);
    // Sending leaves the packet as it was.
    QCOMPARE(int(packet.OPCode()), code);
    QCOMPARE(packet.StringData(), payload);
}

void tst_Port::oversizedPayloadIsRefused()
{
    PtyTarget target;
    Port port;
    QVERIFY(openOn(port, target));
    // A 255-byte payload plus its code would need a length of 256, which one length byte cannot
    // hold.
    const Packet tooBig = makePacket(1, QByteArray(255, 'x'));
    QCOMPARE(port.Write(tooBig), QByteArray());
    QCOMPARE(port.Write(tooBig, 10000), PacketRef()); // returns at once

    // Nothing of the refused frames reached the line.
    const QByteArray request = QByteArray::fromHex("1F0101DE");
    QCOMPARE(port.Write(makePacket(1)), request);
    QVERIFY(target.waitForRequests(1));
    // Waiting 50 ms after the first request gives stray bytes time to arrive before the
    // comparison.
    QTest::qWait(50);
    QCOMPARE(target.received(), request);
}

void tst_Port::exchange_data()
{
    QTest::addColumn<PtyTarget::Response>("response");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<int>("code"); // -1: no packet
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("badCheckSums");

    const QByteArray big(254, '\xA5');
    // Rows that expect a reply use a long time-out that only bounds a failure; rows that expect
    // none use 300 ms, which the exchange must wait out in full.
    QTest::newRow("reply") << PtyTarget::Reply(255, "1.0") << 10000 << 255 << QByteArray("1.0") << 0;
    QTest::newRow("busy") << PtyTarget::Busy() << 10000 << 251 << QByteArray() << 0;
    QTest::newRow("three chunks") << PtyTarget::Chunks(hexChunks({"1F", "01FF", "E0"}), 40) << 10000 << 255
                                  << QByteArray() << 0;
    QTest::newRow("254-byte payload") << PtyTarget::Reply(255, big) << 10000 << 255 << big << 0;
    // The reply is the first frame, code 254; the second frame in the same chunk is thrown away,
    // as the later count of packets checks.
    QTest::newRow("frame followed by more bytes")
        << PtyTarget::Raw(QByteArray::fromHex("1F01FEE11F01FFE0")) << 10000 << 254 << QByteArray() << 0;
    // The frame after the noise byte is lost with it, as in the matching receive row, so the
    // exchange gets nothing.
    QTest::newRow("noise before a frame") << PtyTarget::Noise(QByteArray::fromHex("00"), kEmptySuccess) << 300 << -1
                                          << QByteArray() << 0;
    QTest::newRow("wrong check byte") << PtyTarget::BadCheckSum(255) << 300 << -1 << QByteArray() << 1;
    QTest::newRow("length byte 0") << PtyTarget::Raw(QByteArray::fromHex("1F00E0")) << 300 << -1 << QByteArray()
                                   << 1;
    QTest::newRow("silence") << PtyTarget::Silence() << 300 << -1 << QByteArray() << 0;
}

void tst_Port::exchange()
{
    QFETCH(PtyTarget::Response, response);
    QFETCH(int, timeout);
    QFETCH(int, code);
    QFETCH(QByteArray, payload);
    QFETCH(int, badCheckSums);

    PtyTarget target;
    target.enqueue(response);
    Port port;
    QSignalSpy available(&port, &Port::PacketAvailable);
    QSignalSpy bad(&port, &Port::BadCheckSumReceived);
    QSignalSpy errors(&port, &Port::Error);
    QVERIFY(openOn(port, target));

    QElapsedTimer clock;
    clock.start();
    const PacketRef reply = port.Write(makePacket(Packet::OP_GET_VERSION), timeout);
    if (code < 0) {
        QCOMPARE(reply, PacketRef());
        QVERIFY(clock.elapsed() >= timeout);
    } else {
        QVERIFY(reply);
        QCOMPARE(int(reply->OPCode()), code);
        QCOMPARE(reply->StringData(), payload);
    }
    // Exactly one request reached the target, the version request 1F 01 01 DE, whatever the reply
    // was.
    QCOMPARE(target.requests(), QList<QByteArray> {QByteArray::fromHex("1F0101DE")});

    // Whatever followed in the same chunk is gone, and nothing else turns up later.
    QVERIFY(target.waitUntilDone());
    QTest::qWait(50);
    QCOMPARE(available.count(), code < 0 ? 0 : 1);
    QCOMPARE(bad.count(), badCheckSums);
    // Every row ends idle, with no Error signal and the port still open: a bad or missing reply
    // costs nothing beyond that exchange.
    QCOMPARE(port.State(), Port::STATE_IDLE);
    QCOMPARE(errors.count(), 0);
    QVERIFY(port.isOpen());
}

void tst_Port::stateBetweenChunks()
{
    PtyTarget target;
    Port port;
    QSignalSpy data(&port, &Port::DataAvailable);
    QSignalSpy available(&port, &Port::PacketAvailable);
    QVERIFY(openOn(port, target));

    // Through the event loop this time, as readyRead delivers it.
    target.send(PtyTarget::Raw(QByteArray::fromHex("1F")));
    QTRY_COMPARE(data.count(), 1);
    // Between chunks the half frame waits in STATE_RECEIVING until its check byte arrives.
    QCOMPARE(port.State(), Port::STATE_RECEIVING);
    target.send(PtyTarget::Raw(QByteArray::fromHex("01FF")));
    QTRY_COMPARE(data.count(), 2);
    QCOMPARE(port.State(), Port::STATE_RECEIVING);
    QCOMPARE(available.count(), 0);
    target.send(PtyTarget::Raw(QByteArray::fromHex("E0")));
    QTRY_COMPARE(available.count(), 1);
    QCOMPARE(port.State(), Port::STATE_IDLE);
    QCOMPARE(int(available.at(0).at(0).value<PacketRef>()->OPCode()), 255);
}

void tst_Port::timeoutZeroPollsOnce()
{
    PtyTarget target;
    target.enqueue(PtyTarget::Reply(255));
    ScriptedPort port;
    QVERIFY(openOn(port, target));
    const PacketRef reply = port.Write(makePacket(Packet::OP_GET_VERSION), 0);
    // A zero time-out makes exactly one pass, however the reply's timing falls.
    QCOMPARE(port.polls, 1);
    if (reply) // the target may have been quick enough
        QCOMPARE(int(reply->OPCode()), 255);
}

void tst_Port::exchangeFromAPacketHandler()
{
    // The handler runs inside readyRead, which Qt does not raise again for the reply: the
    // exchange must read what has arrived by itself.
    PtyTarget target;
    target.enqueue(PtyTarget::Reply(255, "2.0"));
    Port port;
    PacketRef nested;
    // The nested Write starts inside the handler for the busy reply and must return the target's
    // next queued reply.
    connect(&port, &Port::PacketAvailable, this, [&](const PacketRef &packet) {
        if (packet->OPCode() == Packet::ACK_BUSY)
            nested = port.Write(makePacket(Packet::OP_GET_VERSION), 5000);
    });
    QVERIFY(openOn(port, target));
    // The busy reply is sent unasked, so it reaches the handler through the event loop.
    target.send(PtyTarget::Busy());
    QTRY_VERIFY(nested);
    QCOMPARE(int(nested->OPCode()), 255);
    QCOMPARE(nested->StringData(), QByteArray("2.0"));
}

void tst_Port::chunksKeepOrderWhenAHandlerYields()
{
    PtyTarget target;
    Port port;
    QSignalSpy available(&port, &Port::PacketAvailable);
    bool first = true;
    // The first DataAvailable, for the start byte alone, pulls the rest of the frame in from
    // inside the handler; the frame parses only if the start byte is taken before those later
    // bytes.
    connect(&port, &Port::DataAvailable, this, [&](const QByteArray &) {
        if (!first)
            return;
        first = false;
        // The rest of the frame arrives while this handler yields.
        target.send(PtyTarget::Raw(QByteArray::fromHex("01FFE0")));
        target.waitUntilDone();
        QCoreApplication::processEvents();
        // waitForReadyRead(0) reads what has arrived without waiting, nesting a second delivery
        // inside the first.
        port.waitForReadyRead(0);
    });
    QVERIFY(openOn(port, target));
    target.send(PtyTarget::Raw(QByteArray::fromHex("1F")));
    QTRY_COMPARE(available.count(), 1);
    QCOMPARE(int(available.at(0).at(0).value<PacketRef>()->OPCode()), 255);
}

void tst_Port::unfinishedFrameAcrossOpens_data()
{
    QTest::addColumn<bool>("sameDevice");
    QTest::addColumn<int>("stateAfterReopen");
    QTest::addColumn<QByteArray>("payload");
    // On the same device the next exchange's bytes finish the frame begun.
    QTest::newRow("same device") << true << int(Port::STATE_RECEIVING) << QByteArray("1.0");
    // Another device's reply starts afresh: the half frame of the first is not its head.
    QTest::newRow("another device") << false << int(Port::STATE_IDLE) << QByteArray("2.0");
}

void tst_Port::unfinishedFrameAcrossOpens()
{
    QFETCH(bool, sameDevice);
    QFETCH(int, stateAfterReopen);
    QFETCH(QByteArray, payload);

    // The first target answers each request with one queued part: the head 1F 04 goes with the
    // first Write, the tail only with the second.
    PtyTarget first, second;
    first.enqueue(PtyTarget::Raw(QByteArray::fromHex("1F04")));
    first.enqueue(PtyTarget::Raw(QByteArray::fromHex("FF312E304E")));
    second.enqueue(PtyTarget::Reply(255, "2.0"));
    PtyTarget &next = sameDevice ? first : second;
    Port port;
    // A 60 s receive time-out keeps the timer from abandoning the half frame while the test runs.
    port.PacketTimeout = 60000;
    QVERIFY(openOn(port, first));

    // The first exchange gets only the head and returns nothing after 300 ms.
    QCOMPARE(port.Write(makePacket(Packet::OP_GET_VERSION), 300), PacketRef());
    QTRY_COMPARE(port.State(), Port::STATE_RECEIVING); // however late the half frame came

    // Closing and reopening the same device does not touch the frame begun.
    port.close();
    QVERIFY(openOn(port, next));
    QCOMPARE(port.State(), stateAfterReopen);
    // The receive timer stays armed only while a kept half frame waits, that is on the same
    // device.
    QCOMPARE(timerOf(port)->isActive(), sameDevice);

    const PacketRef reply = port.Write(makePacket(Packet::OP_GET_VERSION), 10000);
    QVERIFY(reply);
    QCOMPARE(int(reply->OPCode()), 255);
    QCOMPARE(reply->StringData(), payload);
    // The same device has seen both requests, another device only the second.
    QCOMPARE(next.requests().size(), sameDevice ? 2 : 1);
}

void tst_Port::outputPending_data()
{
    QTest::addColumn<int>("queued");     // the kernel's output queue; -1: the device refuses to tell
    QTest::addColumn<int>("lineStatus"); // the UART's line status; -1: the device refuses to tell
    QTest::addColumn<bool>("pending");

    const int sending = 0;
    // TIOCSER_TEMT is the line-status bit for an empty transmitter; 0 lacks it and so means still
    // sending.
    const int empty = TIOCSER_TEMT;
    // Output counts as pending when the queue holds bytes or the line status says sending; a
    // question the device refuses to answer counts as nothing pending.
    QTest::newRow("bytes in the kernel's queue") << 3 << empty << true;
    QTest::newRow("queue empty, no line status (pty, USB adapter)") << 0 << -1 << false;
    QTest::newRow("queue empty, transmitter sending") << 0 << sending << true;
    QTest::newRow("queue empty, transmitter empty") << 0 << empty << false;
    QTest::newRow("no queue count, transmitter sending") << -1 << sending << true;
    QTest::newRow("no queue count, transmitter empty") << -1 << empty << false;
}

// Whether the line still holds output, as a serial device tells it.
void tst_Port::outputPending()
{
    QFETCH(int, queued);
    QFETCH(int, lineStatus);
    QFETCH(bool, pending);

    ScriptedPort port;
    port.onQueryLine = [&](unsigned long request, int *value) {
        // A request other than these two is refused, as is either one that a row marks -1.
        const int answer = request == TIOCOUTQ ? queued : request == TIOCSERGETLSR ? lineStatus : -1;
        if (answer < 0)
            return false;
        *value = answer;
        return true;
    };
    QCOMPARE(port.outputPending(), pending);
}

// The wait for the reply begins once the request has left the line, not when the kernel
// took it.
void tst_Port::timeOutCountsFromTheDrainedLine()
{
    PtyTarget target;
    ScriptedPort port;
    QVERIFY(openOn(port, target));
    QStringList steps;
    QElapsedTimer sending, sinceDrain;
    // The fake line reports output for 300 ms after the first look, then drained; sinceDrain
    // starts at the first look that finds it drained.
    port.onOutputPending = [&](ScriptedPort &p) {
        if (!sending.isValid()) {
            steps << QStringLiteral("drain, %1 bytes left").arg(p.bytesToWrite());
            sending.start();
        }
        if (sending.elapsed() < 300) // a slow line
            return true;
        if (!sinceDrain.isValid())
            sinceDrain.start();
        return false;
    };
    // Recorded only to show that no discard happens when the line drains in time.
    port.onDiscardOutput = [&](ScriptedPort &) { steps << QStringLiteral("discard"); };
    port.onPoll = [&](ScriptedPort &) {
        // Consecutive polls fold into one step, so the list shows the order of the phases, not
        // their counts.
        if (steps.isEmpty() || steps.last() != QLatin1String("poll"))
            steps << QStringLiteral("poll");
    };
    QCOMPARE(port.Write(makePacket(Packet::OP_GET_VERSION), 200), PacketRef());
    QVERIFY(sinceDrain.isValid());
    QVERIFY2(sinceDrain.elapsed() >= 200, "the time-out counted the sending");
    // The queue was already empty when the drain wait began, and polling followed without any
    // discard.
    QCOMPARE(steps, (QStringList{"drain, 0 bytes left", "poll"}));
    QVERIFY(target.waitForRequests(1));
}

// A device that stops reading never drains. The send waits for it until 2000 ms after it
// began, then discards what is still queued, and the exchange goes on as with a silent target.
void tst_Port::lineThatNeverDrainsIsGivenUp()
{
    PtyTarget target;
    ScriptedPort port;
    QVERIFY(openOn(port, target));
    // The target stops reading and the line fills past what the target's end of the pty holds
    // (4 KiB; the rest waits in the kernel's buffers, which discarding output empties), so the
    // request is still queued when the send gives up.
    target.pause();
    const QByteArray filler(8192, '\x55'); // no start byte: the target skips it
    // The filler goes straight to the descriptor, beneath QSerialPort's own buffer, so the
    // kernel's queue is full before the request is written.
    QCOMPARE(::write(int(port.handle()), filler.constData(), size_t(filler.size())), ssize_t(filler.size()));
    QStringList steps;
    int looks = 0;
    QElapsedTimer clock, sinceDiscard;
    qint64 discardedAt = -1;
    // For 10 s the line claims to be busy, well past the send's 2000 ms bound, so only the send's
    // own limit can end the wait.
    port.onOutputPending = [&](ScriptedPort &) {
        ++looks;
        if (clock.elapsed() < 10000)
            return true;
        // Far past the send's bound: this test ends here rather than hang.
        if (steps.isEmpty() || steps.last() != QLatin1String("still waiting after 10 s"))
            steps << QStringLiteral("still waiting after 10 s");
        return false;
    };
    port.onDiscardOutput = [&](ScriptedPort &) {
        steps << QStringLiteral("discard");
        discardedAt = clock.elapsed();
        sinceDiscard.start();
    };
    port.onPoll = [&](ScriptedPort &) {
        if (steps.isEmpty() || steps.last() != QLatin1String("poll"))
            steps << QStringLiteral("poll");
    };
    clock.start();
    QCOMPARE(port.Write(makePacket(Packet::OP_GET_VERSION), 200), PacketRef());
    QCOMPARE(steps, (QStringList{"discard", "poll"}));
    // 1990 rather than 2000 allows for the rounding of the two clocks.
    QVERIFY2(discardedAt >= 1990, qPrintable(QStringLiteral("gave up after %1 ms").arg(discardedAt)));
    QVERIFY2(sinceDiscard.elapsed() >= 200, "the time-out counted the sending");
    // It slept between its looks at the line rather than spin for two seconds.
    QVERIFY2(looks < 5000, qPrintable(QStringLiteral("%1 looks").arg(looks)));
    QVERIFY(port.isOpen());

    // Once the target reads again, the request given up never reaches it; the next one does.
    port.onOutputPending = nullptr;
    target.resume();
    const QByteArray ping = PtyTarget::Frame(Packet::OP_PING);
    // Write without a time-out only sends, returning the same ping frame that PtyTarget::Frame
    // builds.
    QCOMPARE(port.Write(makePacket(Packet::OP_PING)), ping);
    QVERIFY(target.waitForRequests(1));
    QCOMPARE(target.requests(), QList<QByteArray> {ping});
}

// A DataAvailable handler runs before its chunk is received, so no reply could reach an
// exchange started there: it is refused at once and sends nothing.
void tst_Port::exchangeInsideDataAvailableIsRefused()
{
    PtyTarget target;
    target.enqueue(PtyTarget::Reply(255, "2.0"));
    ScriptedPort port;
    QVERIFY(openOn(port, target));
    bool handled = false;
    // nested starts non-null, so the comparison below shows that Write ran and returned a null
    // reference.
    PacketRef nested = std::make_shared<Packet>();
    connect(&port, &Port::DataAvailable, this, [&](const QByteArray &) {
        if (handled)
            return;
        handled = true;
        // The refusal is logged as a Qt warning; ignoreMessage also fails the test if that exact
        // text never appears.
        QTest::ignoreMessage(QtWarningMsg, "Port: a blocking exchange cannot run inside a DataAvailable handler");
        nested = port.Write(makePacket(Packet::OP_GET_VERSION), 5000);
    });
    QSignalSpy available(&port, &Port::PacketAvailable);
    target.send(PtyTarget::Raw(kEmptySuccess));
    QTRY_VERIFY(handled);
    QCOMPARE(nested, PacketRef());
    // No poll ran, so the refusal came before any waiting.
    QCOMPARE(port.polls, 0);
    // The chunk being announced is still received; no request went out.
    QTRY_COMPARE(available.count(), 1);
    QVERIFY(target.waitUntilDone());
    QVERIFY(target.received().isEmpty());
}

void tst_Port::receiveTimerAbandonsFrame()
{
    PtyTarget target;
    Port port;
    // A 100 ms time-out lets the timer fire on its own through the event loop, unlike the call by
    // hand in receiveTimerFiring.
    port.PacketTimeout = 100;
    QSignalSpy timeouts(&port, &Port::PacketTimeoutOccured);
    QSignalSpy available(&port, &Port::PacketAvailable);
    QVERIFY(openOn(port, target));

    target.send(PtyTarget::Raw(QByteArray::fromHex("1F04FF")));
    QTRY_COMPARE(timeouts.count(), 1);
    QCOMPARE(port.State(), Port::STATE_IDLE);

    // Once the timer has fired, the rest of that frame starts afresh and is dropped.
    target.send(PtyTarget::Raw(QByteArray::fromHex("312E304E")));
    QVERIFY(target.waitUntilDone());
    // 100 ms more gives the dropped tail time to be handled before checking that it produced
    // nothing.
    QTest::qWait(100);
    QCOMPARE(available.count(), 0);
    QCOMPARE(port.State(), Port::STATE_IDLE);

    target.send(PtyTarget::Raw(kEmptySuccess));
    QTRY_COMPARE(available.count(), 1);
    // The whole frame after it brings no second time-out.
    QCOMPARE(timeouts.count(), 1);
}

void tst_Port::hangUpClosesPortOnce()
{
    PtyTarget target;
    // The target hangs up instead of replying, so the exchange times out and the port meets the
    // broken line.
    target.enqueue(PtyTarget::HangUp());
    Port port;
    QSignalSpy errors(&port, &Port::Error);
    QVERIFY(openOn(port, target));

    QCOMPARE(port.Write(makePacket(Packet::OP_GET_VERSION), 1000), PacketRef());
    QTRY_VERIFY(!port.isOpen());
    QTest::qWait(100); // a hung-up line keeps reporting
    // A single Error comes despite the repeated reports, and the port ends closed.
    QCOMPARE(errors.count(), 1);
    // Qt reports a hung-up pty as a read error or, at times, a resource error.
    const int code = errors.at(0).at(0).toInt();
    QVERIFY2(code == Port::SerialErrorCode(QSerialPort::ReadError)
                 || code == Port::SerialErrorCode(QSerialPort::ResourceError),
             qPrintable(QString::number(code)));
    // These codes have no text of their own, so the generic "Error N" form is expected.
    QCOMPARE(errors.at(0).at(1).toString(), QStringLiteral("Error %1").arg(code));
}

void tst_Port::nonLineErrorsKeepPortOpen()
{
    PtyTarget target;
    Port port;
    // errorOccurred is the plain QSerialPort signal and sees every kind; Port::Error must stay
    // silent, since none of these is a line error.
    QSignalSpy kinds(&port, &QSerialPort::errorOccurred);
    QSignalSpy errors(&port, &Port::Error);
    port.setKeepDTROnClose(true);
    port.setDTR(false); // applied when the port opens; a pty refuses it
    QVERIFY(openOn(port, target));
    // Setting DTR on the open pty fails as an unsupported operation, which leaves the port open.
    port.setDTR(false);
    QCOMPARE(port.Write(makePacket(Packet::OP_GET_VERSION), 0), PacketRef()); // zero-wait poll: time-out

    QList<QSerialPort::SerialPortError> seen;
    for (const auto &args : kinds)
        seen.append(args.at(0).value<QSerialPort::SerialPortError>());
    QVERIFY(seen.contains(QSerialPort::NoError));
    QVERIFY(seen.contains(QSerialPort::UnsupportedOperationError));
    QVERIFY(seen.contains(QSerialPort::TimeoutError));
    QVERIFY(port.isOpen());
    QCOMPARE(errors.count(), 0);
}

void tst_Port::openFailureReportsError()
{
    Port port;
    QSignalSpy errors(&port, &Port::Error);
    // A name of its own: Qt locks the name before it opens, so a run alongside would hold it.
    port.setPortName(QStringLiteral("/dev/brenik-no-such-port-%1").arg(QCoreApplication::applicationPid()));
    QVERIFY(!port.open(QIODevice::ReadWrite));
    QCOMPARE(errors.count(), 1);
    // 101 is the code whose text, in the tables below, is Port Not Found.
    QCOMPARE(errors.at(0).at(0).toInt(), 101);
    QCOMPARE(errors.at(0).at(1).toString(), QStringLiteral("Port Not Found"));
}

void tst_Port::keepDTROnClose_data()
{
    QTest::addColumn<bool>("keep");
    QTest::addColumn<bool>("hupclAfterClose");
    QTest::newRow("kept") << true << false;
    QTest::newRow("not kept") << false << true;
}

void tst_Port::keepDTROnClose()
{
    QFETCH(bool, keep);
    QFETCH(bool, hupclAfterClose);

    PtyTarget target;
    target.setHupcl(true); // as a real serial line starts
    QVERIFY(target.hupcl());
    Port port;
    // Keeping DTR must clear HUPCL so that closing does not drop the modem lines; not keeping it
    // leaves HUPCL set.
    port.setKeepDTROnClose(keep);
    QVERIFY(openOn(port, target));
    port.close();
    QCOMPARE(target.hupcl(), hupclAfterClose);
}

void tst_Port::portHeldByAnotherProgramIsLeftAlone_data()
{
    QTest::addColumn<QString>("holder");
    // Exclusive mode binds no root; the port must be left alone all the same.
    QTest::newRow("exclusive mode") << "exclusive";
    QTest::newRow("flock") << "flock";
    // Another serial program of this kind: its lock file alone (exclusive mode taken off).
    QTest::newRow("lock file") << "lock file";
}

void tst_Port::portHeldByAnotherProgramIsLeftAlone()
{
    QFETCH(QString, holder);

    PtyTarget target;
    target.setHupcl(true);
    const QByteArray path = QFile::encodeName(target.devicePath());
    // The test holds its own descriptor as the other program would; O_NONBLOCK keeps the open from
    // waiting on the line.
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(fd >= 0);
    // The holder's own line settings, which a port that opened would change.
    termios before {};
    QVERIFY(::tcgetattr(fd, &before) == 0);
    ::cfsetspeed(&before, B115200);
    // 115200 baud and HUPCL make any change by the port visible; reading back gives the exact
    // values the device stores.
    before.c_cflag |= HUPCL;
    QVERIFY(::tcsetattr(fd, TCSANOW, &before) == 0);
    QVERIFY(::tcgetattr(fd, &before) == 0);

    QSerialPort other;
    if (holder == QLatin1String("exclusive")) {
        QVERIFY(::ioctl(fd, TIOCEXCL) == 0);
    } else if (holder == QLatin1String("flock")) {
        // Only an advisory lock on this descriptor stands in the way, so the port must test for it
        // to refuse.
        QVERIFY(::flock(fd, LOCK_EX | LOCK_NB) == 0);
    } else {
        // QSerialPort takes the name's lock file and exclusive mode when it opens; after TIOCNXCL
        // only the lock file remains.
        other.setPortName(target.devicePath());
        QVERIFY(other.open(QIODevice::ReadWrite));
        QVERIFY(::ioctl(int(other.handle()), TIOCNXCL) == 0);
        QVERIFY(::tcsetattr(fd, TCSANOW, &before) == 0); // as the holder had it
    }

    Port port;
    QSignalSpy errors(&port, &Port::Error);
    // Keeping DTR and lowering it are changes an opening port would make to the line, so they
    // would show in HUPCL if the port went ahead.
    port.setKeepDTROnClose(true);
    port.setDTR(false);
    // The open is refused with code 100, whose text is Access Denied, and the checks below show
    // the holder's flags and speed untouched.
    QVERIFY(!openOn(port, target));
    QVERIFY(!port.isOpen());
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toInt(), 100);

    termios after {};
    QVERIFY(::tcgetattr(fd, &after) == 0);
    QVERIFY(target.hupcl());
    QCOMPARE(after.c_cflag, before.c_cflag);
    QCOMPARE(after.c_iflag, before.c_iflag);
    QCOMPARE(after.c_oflag, before.c_oflag);
    QCOMPARE(after.c_lflag, before.c_lflag);
    QCOMPARE(::cfgetospeed(&after), ::cfgetospeed(&before));
    ::ioctl(fd, TIOCNXCL); // exclusive mode belongs to the line, not to the descriptor
    ::close(fd);

    // Once the other program lets go, the port opens.
    other.close();
    QVERIFY(openOn(port, target));
}

void tst_Port::serialErrorTexts_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    // Codes 2 and 101 share a text, as do 5 and 100; any code without a text of its own, negative
    // ones included, becomes "Error N".
    QTest::newRow("0") << 0 << "No Error";
    QTest::newRow("2") << 2 << "Port Not Found";
    QTest::newRow("101") << 101 << "Port Not Found";
    QTest::newRow("5") << 5 << "Access Denied";
    QTest::newRow("100") << 100 << "Access Denied";
    QTest::newRow("102") << 102 << "Invalid Options";
    QTest::newRow("103") << 103 << "No Stop Bit received";
    QTest::newRow("104") << 104 << "Stop Bit received too early";
    QTest::newRow("3") << 3 << "Error 3";
    QTest::newRow("-1") << -1 << "Error -1";
}

void tst_Port::serialErrorTexts()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(Port::GetSerialError(code), text);
}

void tst_Port::errorKindCodes_data()
{
    QTest::addColumn<QSerialPort::SerialPortError>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("lineError");
    // Not-found and permission reuse the named texts, the rest fall to "Error N". The flag is the
    // split IsLineError gives; the tests above show read or resource errors closing the port while
    // time-out and unsupported leave it open.
    QTest::newRow("not found") << QSerialPort::DeviceNotFoundError << "Port Not Found" << true;
    QTest::newRow("permission") << QSerialPort::PermissionError << "Access Denied" << true;
    QTest::newRow("read") << QSerialPort::ReadError << "Error 1005" << true;
    QTest::newRow("resource") << QSerialPort::ResourceError << "Error 1006" << true;
    QTest::newRow("write") << QSerialPort::WriteError << "Error 1004" << true;
    QTest::newRow("unknown") << QSerialPort::UnknownError << "Error 1008" << true;
    QTest::newRow("no error") << QSerialPort::NoError << "No Error" << false;
    QTest::newRow("time-out") << QSerialPort::TimeoutError << "Error 1009" << false;
    QTest::newRow("unsupported") << QSerialPort::UnsupportedOperationError << "Invalid Options" << false;
    QTest::newRow("not open") << QSerialPort::NotOpenError << "Error 1010" << false;
    QTest::newRow("already open") << QSerialPort::OpenError << "Error 1003" << false;
}

void tst_Port::errorKindCodes()
{
    QFETCH(QSerialPort::SerialPortError, kind);
    QFETCH(QString, text);
    QFETCH(bool, lineError);
    QCOMPARE(Port::GetSerialError(Port::SerialErrorCode(kind)), text);
    QCOMPARE(Port::IsLineError(kind), lineError);
}

QTEST_GUILESS_MAIN(tst_Port)
#include "tst_port.moc"
