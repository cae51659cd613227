/*
 * A resizable byte buffer whose reads and writes are checked against its size. A read out of range
 * gives 0 or an empty array. A write out of range returns false and changes nothing. The 16-bit
 * accessors follow the mLittleEndian flag.
 */
#include "platform/ByteBlock.h"

#include <algorithm>
#include <climits>

ByteBlock::ByteBlock(int size)
{
    setSize(size);
}

void ByteBlock::setSize(int size)
{
    const qsizetype old = mBytes.size();
    const qsizetype wanted = qMax(0, size);
    mBytes.resize(wanted);
    // Only the grown tail is zero-filled; bytes already present keep their values.
    if (wanted > old)
        std::fill(mBytes.begin() + old, mBytes.end(), '\0');
}

bool ByteBlock::fits(int offset, int length) const
{
    // The sum is widened to 64 bits, so offset INT_MAX with length 1 is refused rather than
    // wrapping.
    return offset >= 0 && length >= 0 && qint64(offset) + length <= mBytes.size();
}

quint8 ByteBlock::uint8At(int offset) const
{
    return fits(offset, 1) ? quint8(mBytes[offset]) : 0;
}

bool ByteBlock::setUInt8At(int offset, quint8 value)
{
    if (!fits(offset, 1))
        return false;
    mBytes[offset] = char(value);
    return true;
}

quint16 ByteBlock::uint16At(int offset) const
{
    if (!fits(offset, 2))
        return 0;
    const quint16 first = quint8(mBytes[offset]);
    const quint16 second = quint8(mBytes[offset + 1]);
    // Bytes 0x34, 0x12 read as 0x1234 little-endian and as 0x3412 big-endian.
    return mLittleEndian ? quint16(first | (second << 8)) : quint16((first << 8) | second);
}

bool ByteBlock::setUInt16At(int offset, quint16 value)
{
    if (!fits(offset, 2))
        return false;
    const char low = char(value & 0xFF);
    const char high = char(value >> 8);
    mBytes[offset] = mLittleEndian ? low : high;
    mBytes[offset + 1] = mLittleEndian ? high : low;
    return true;
}

QByteArray ByteBlock::bytesAt(int offset, int length) const
{
    // A length past the end is cut by mid: size 4, offset 2, length 10 gives 2 bytes.
    if (offset < 0 || length <= 0 || offset >= mBytes.size())
        return QByteArray();
    return mBytes.mid(offset, length);
}

bool ByteBlock::setBytesAt(int offset, const QByteArray &bytes)
{
    // The size is checked against INT_MAX before it is narrowed to int for fits.
    if (bytes.size() > INT_MAX || !fits(offset, int(bytes.size())))
        return false;
    std::copy(bytes.begin(), bytes.end(), mBytes.begin() + offset);
    return true;
}
