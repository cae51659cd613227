/*
 * Unit tests for Packet, which pairs a one-byte operation code with a payload held in a shared
 * ByteBlock. The byte, unsigned 16-bit, signed 16-bit and raw-string accessors are all views of
 * that one block: reading one returns a copy, and assigning one resizes and rewrites the block in
 * place. Data() hands out the block itself, so a change made through it shows in every view, and a
 * block assigned from outside replaces the packet's block without being copied. The last test
 * checks the names given to operation and acknowledgement codes.
 */
#include <QTest>

#include "link/Packet.h"

namespace {

// Turns hex text into the list of byte values that ByteData() takes and returns, e.g. "0A0B" gives
// {10, 11}.
QList<quint8> bytesOf(const QByteArray &hex)
{
    const QByteArray raw = QByteArray::fromHex(hex);
    return QList<quint8>(raw.begin(), raw.end());
}

} // namespace

class tst_Packet : public QObject
{
    Q_OBJECT
private slots:
    void newPacketIsEmpty();
    void readViews_data();
    void readViews();
    void assignViewsResizeThePayload();
    void dataIsThePacketsOwnBlock();
    void assignedBigEndianBlockSetsByteOrder();
    void codeNames_data();
    void codeNames();
};

void tst_Packet::newPacketIsEmpty()
{
    Packet packet;
    QCOMPARE(packet.OPCode(), quint8(0));
    QVERIFY(packet.ByteData().isEmpty());
    QVERIFY(packet.UInt16Data().isEmpty());
    QVERIFY(packet.Int16Data().isEmpty());
    QCOMPARE(packet.StringData(), QByteArray());
    // Even a new packet has a block, empty and little-endian, so Data() can be dereferenced
    // without a null check.
    QVERIFY(packet.Data());
    QCOMPARE(packet.Data()->size(), 0);
    QVERIFY(packet.Data()->littleEndian());

    packet.OPCode(Packet::OP_GET_VERSION);
    QCOMPARE(packet.OPCode(), quint8(1));
    QVERIFY(packet.ByteData().isEmpty()); // the code and the payload are apart
}

void tst_Packet::readViews_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QList<quint16>>("unsignedValues");
    QTest::addColumn<QList<qint16>>("signedValues");

    // The default block is little-endian, so 34 12 reads as 0x1234. An odd length leaves a last
    // lone byte that both 16-bit views give as a zero-extended value: FF alone is 255 in the
    // signed list too, never -1.
    QTest::newRow("34 12") << QByteArray("3412") << QList<quint16> {0x1234} << QList<qint16> {0x1234};
    QTest::newRow("odd size: 01 02 03") << QByteArray("010203") << QList<quint16> {0x0201, 0x0003}
                                        << QList<qint16> {0x0201, 0x0003};
    QTest::newRow("sign: FF FF 80") << QByteArray("FFFF80") << QList<quint16> {65535, 128}
                                    << QList<qint16> {-1, 128};
    QTest::newRow("lone byte FF") << QByteArray("FF") << QList<quint16> {255} << QList<qint16> {255};
    QTest::newRow("00 80") << QByteArray("0080") << QList<quint16> {0x8000} << QList<qint16> {-32768};
}

void tst_Packet::readViews()
{
    QFETCH(QByteArray, payload);
    QFETCH(QList<quint16>, unsignedValues);
    QFETCH(QList<qint16>, signedValues);

    Packet packet;
    packet.ByteData(bytesOf(payload));
    QCOMPARE(packet.UInt16Data(), unsignedValues);
    QCOMPARE(packet.Int16Data(), signedValues);
    // The payload column holds hex text, so the raw string view is compared with its decoded
    // bytes.
    QCOMPARE(packet.StringData(), QByteArray::fromHex(payload));
    QCOMPARE(packet.ByteData(), bytesOf(payload));

    // The views are copies: changing one leaves the packet as it was.
    QList<quint8> copy = packet.ByteData();
    copy.append(7);
    QCOMPARE(packet.ByteData(), bytesOf(payload));
}

void tst_Packet::assignViewsResizeThePayload()
{
    Packet packet;
    // A single 16-bit value is stored low byte first, giving 34 12.
    packet.UInt16Data({0x1234});
    QCOMPARE(packet.StringData(), QByteArray::fromHex("3412"));
    // An empty list shrinks the block to zero bytes rather than leaving the old ones in place.
    packet.UInt16Data({});
    QCOMPARE(packet.Data()->size(), 0);

    // Each signed value takes two bytes: -1 becomes FF FF and 2 becomes 02 00.
    packet.Int16Data({-1, 2});
    QCOMPARE(packet.StringData(), QByteArray::fromHex("FFFF0200"));

    packet.ByteData(bytesOf("0102030405"));
    packet.ByteData(bytesOf("0A0B")); // a shorter array shrinks the payload
    QCOMPARE(packet.StringData(), QByteArray::fromHex("0A0B"));

    const QByteArray raw = QByteArray::fromHex("00FF1F") + QByteArray("text");
    packet.StringData(raw); // bytes as they are, no encoding
    // toHex() turns the raw bytes back into hex so bytesOf can build the expected list, zero and
    // control bytes included.
    QCOMPARE(packet.ByteData(), bytesOf(raw.toHex()));
    packet.StringData(QByteArray());
    QCOMPARE(packet.Data()->size(), 0);
}

void tst_Packet::dataIsThePacketsOwnBlock()
{
    Packet packet;
    const ByteBlockRef block = packet.Data();
    // Data() returns the same shared block on each call, so the comparison is between pointers.
    QCOMPARE(packet.Data(), block);

    // Growing the block through the reference zero-fills, so the second byte reads as 00.
    block->setSize(2);
    block->setUInt8At(0, 0xAA);
    QCOMPARE(packet.ByteData(), bytesOf("AA00"));

    // A later assignment of a view rewrites that same block.
    packet.ByteData(bytesOf("010203"));
    QCOMPARE(packet.Data(), block);
    QCOMPARE(block->bytes(), QByteArray::fromHex("010203"));

    // A block is taken as it is, not copied; none leaves the payload as it was.
    auto other = std::make_shared<ByteBlock>(1);
    packet.Data(other);
    QCOMPARE(packet.Data(), other);
    other->setUInt8At(0, 0x42);
    QCOMPARE(packet.ByteData(), bytesOf("42"));
    packet.Data(ByteBlockRef());
    QCOMPARE(packet.Data(), other);
}

void tst_Packet::assignedBigEndianBlockSetsByteOrder()
{
    auto block = std::make_shared<ByteBlock>(2);
    block->setLittleEndian(false);
    block->setBytesAt(0, QByteArray::fromHex("1234"));

    Packet packet;
    packet.Data(block);
    // The views follow the assigned block's byte order, so the bytes 12 34 read as 0x1234 here,
    // not 0x3412.
    QCOMPARE(packet.UInt16Data(), QList<quint16> {0x1234});
    QCOMPARE(packet.Int16Data(), QList<qint16> {0x1234});

    packet.UInt16Data({0xABCD, 0x0001});
    QCOMPARE(block->bytes(), QByteArray::fromHex("ABCD0001"));
    // -2 is written high byte first as FF FE, and the block shrinks from four bytes to two.
    packet.Int16Data({-2});
    QCOMPARE(block->bytes(), QByteArray::fromHex("FFFE"));
}

void tst_Packet::codeNames_data()
{
    QTest::addColumn<bool>("ack");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");

    // Operation codes are named upward from 0 and acknowledgement codes downward from 255; a code
    // without a name gets a generic text carrying its decimal value.
    QTest::newRow("op 0") << false << 0 << "OP_PING";
    QTest::newRow("op 1") << false << 1 << "OP_GET_VERSION";
    QTest::newRow("op 2") << false << 2 << "Unknown OP Code: 2";
    QTest::newRow("op 255") << false << 255 << "Unknown OP Code: 255";
    QTest::newRow("ack 255") << true << 255 << "ACK_SUCCESS";
    QTest::newRow("ack 254") << true << 254 << "ACK_BAD_CHECKSUM";
    QTest::newRow("ack 253") << true << 253 << "ACK_BAD_OPCODE";
    QTest::newRow("ack 252") << true << 252 << "ACK_BAD_ARGUMENT";
    QTest::newRow("ack 251") << true << 251 << "ACK_BUSY";
    QTest::newRow("ack 250") << true << 250 << "Unknown ACK Code: 250";
    QTest::newRow("ack 1") << true << 1 << "Unknown ACK Code: 1";
    QTest::newRow("ack 0") << true << 0 << "Unknown ACK Code: 0";
}

void tst_Packet::codeNames()
{
    QFETCH(bool, ack);
    QFETCH(int, code);
    QFETCH(QString, name);
    // The flag picks the table the same byte is looked up in: 255 is ACK_SUCCESS as an
    // acknowledgement but unknown as an operation.
    QCOMPARE(ack ? Packet::GetACKCodeName(quint8(code)) : Packet::GetOPCodeName(quint8(code)), name);
}

QTEST_GUILESS_MAIN(tst_Packet)
#include "tst_packet.moc"
