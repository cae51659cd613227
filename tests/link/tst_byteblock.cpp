/*
 * Unit tests for ByteBlock, a resizable byte buffer with a selectable byte order and
 * bounds-checked 8- and 16-bit reads and writes. Each test builds its own blocks, so no state
 * passes between tests. The 16-bit test is data-driven and checks both directions for each row:
 * the given bytes must read as the listed values, and writing those values must give the same
 * bytes back.
 */
#include <QTest>

#include "platform/ByteBlock.h"

class tst_ByteBlock : public QObject
{
    Q_OBJECT
private slots:
    void resizeKeepsPrefixAndZeroFills();
    void sixteenBitByteOrder_data();
    void sixteenBitByteOrder();
    void outOfRangeChangesNothing();
};

void tst_ByteBlock::resizeKeepsPrefixAndZeroFills()
{
    // A new block of two bytes starts zeroed, so each resize can be checked against known
    // contents.
    ByteBlock block(2);
    QCOMPARE(block.bytes(), QByteArray::fromHex("0000"));
    block.setBytesAt(0, QByteArray::fromHex("ABCD"));
    block.setSize(4);
    QCOMPARE(block.bytes(), QByteArray::fromHex("ABCD0000"));
    block.setSize(1);
    QCOMPARE(block.bytes(), QByteArray::fromHex("AB"));
    block.setSize(3); // bytes cut off before do not come back
    QCOMPARE(block.bytes(), QByteArray::fromHex("AB0000"));
    // A negative size is clamped to an empty block rather than refused.
    block.setSize(-5);
    QCOMPARE(block.size(), 0);
}

void tst_ByteBlock::sixteenBitByteOrder_data()
{
    QTest::addColumn<bool>("littleEndian");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("unsignedValue");
    QTest::addColumn<int>("signedValue");

    QTest::newRow("little 34 12") << true << QByteArray::fromHex("3412") << 0x1234 << 0x1234;
    QTest::newRow("big 12 34") << false << QByteArray::fromHex("1234") << 0x1234 << 0x1234;
    // The signed view is the two's-complement reading of the same 16 bits: FF FF is 65535 unsigned
    // and -1 signed, 00 80 little-endian is 0x8000 and -32768.
    QTest::newRow("little FF FF") << true << QByteArray::fromHex("FFFF") << 0xFFFF << -1;
    QTest::newRow("little 00 80") << true << QByteArray::fromHex("0080") << 0x8000 << -32768;
    QTest::newRow("big 80 00") << false << QByteArray::fromHex("8000") << 0x8000 << -32768;
}

void tst_ByteBlock::sixteenBitByteOrder()
{
    QFETCH(bool, littleEndian);
    QFETCH(QByteArray, bytes);
    QFETCH(int, unsignedValue);
    QFETCH(int, signedValue);

    // Offset 1 in a three-byte block leaves exactly two bytes, so each access ends on the last
    // byte without running past it.
    ByteBlock block(3);
    block.setLittleEndian(littleEndian);
    QVERIFY(block.setBytesAt(1, bytes));
    QCOMPARE(int(block.uint16At(1)), unsignedValue);
    QCOMPARE(int(block.int16At(1)), signedValue);

    ByteBlock written(3);
    written.setLittleEndian(littleEndian);
    QVERIFY(written.setUInt16At(1, quint16(unsignedValue)));
    QCOMPARE(written.bytesAt(1, 2), bytes);
    // The signed write goes to offset 0 and must give the same two bytes the unsigned write put at
    // offset 1.
    QVERIFY(written.setInt16At(0, qint16(signedValue)));
    QCOMPARE(written.bytesAt(0, 2), bytes);
}

void tst_ByteBlock::outOfRangeChangesNothing()
{
    ByteBlock block(3);
    block.setBytesAt(0, QByteArray::fromHex("010203"));
    // Reads outside the block return zero instead of failing, so a zero alone cannot tell a
    // missing byte from a stored 0.
    QCOMPARE(block.uint8At(3), quint8(0));
    QCOMPARE(block.uint8At(-1), quint8(0));
    QCOMPARE(block.uint16At(2), quint16(0)); // only one byte left
    // A write that fits only in part is refused whole and returns false, as the unchanged contents
    // below show.
    QVERIFY(!block.setUInt8At(3, 9));
    QVERIFY(!block.setUInt16At(2, 0xFFFF));
    QVERIFY(!block.setBytesAt(2, QByteArray::fromHex("FFFF")));
    QVERIFY(!block.setBytesAt(-1, QByteArray::fromHex("FF")));
    QCOMPARE(block.bytes(), QByteArray::fromHex("010203"));
    // bytesAt cuts a length that runs past the end down to the bytes that remain, and an offset at
    // the end gives an empty array.
    QCOMPARE(block.bytesAt(1, 10), QByteArray::fromHex("0203"));
    QCOMPARE(block.bytesAt(3, 1), QByteArray());
}

QTEST_GUILESS_MAIN(tst_ByteBlock)
#include "tst_byteblock.moc"
