#pragma once
// A resizable block of bytes with a byte-order flag, read and written at byte offsets.
// Blocks are shared: whoever holds one sees every change made through any holder.
#include <QByteArray>
#include <QtGlobal>
#include <memory>

class ByteBlock
{
public:
    explicit ByteBlock(int size = 0);

    int size() const { return int(mBytes.size()); }
    // Grows with zero bytes or shrinks from the end; a negative size empties the block.
    void setSize(int size);

    // The order of the 16-bit reads and writes; a new block is little-endian.
    bool littleEndian() const { return mLittleEndian; }
    void setLittleEndian(bool littleEndian) { mLittleEndian = littleEndian; }

    // Reads outside the block give 0; writes that would not fit are refused (false) and
    // change nothing, so a wrong offset can never grow or corrupt the block.
    quint8 uint8At(int offset) const;
    bool setUInt8At(int offset, quint8 value);
    quint16 uint16At(int offset) const;
    bool setUInt16At(int offset, quint16 value);
    qint16 int16At(int offset) const { return qint16(uint16At(offset)); }
    bool setInt16At(int offset, qint16 value) { return setUInt16At(offset, quint16(value)); }

    // A run of bytes as a byte string; the part of the run beyond the block is left out.
    QByteArray bytesAt(int offset, int length) const;
    bool setBytesAt(int offset, const QByteArray &bytes);

    // The whole block as a byte string.
    const QByteArray &bytes() const { return mBytes; }

private:
    bool fits(int offset, int length) const;

    QByteArray mBytes;
    bool mLittleEndian = true;
};

using ByteBlockRef = std::shared_ptr<ByteBlock>;
