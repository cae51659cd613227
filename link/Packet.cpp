/*
 * Implements the payload views of Packet over one shared ByteBlock. Each reading form copies the
 * block's bytes out into a list. Each assigning form resizes that same block and rewrites it
 * element by element, so anyone holding the block from Data sees the new bytes. The two name
 * functions turn codes into text for messages.
 */
#include "link/Packet.h"

Packet::Packet()
    : mData(std::make_shared<ByteBlock>(0))
{
    // The 16-bit views follow this byte order unless Data later installs a block with another.
    mData->setLittleEndian(true);
}

QList<quint16> Packet::UInt16Data() const
{
    const int size = mData->size();
    QList<quint16> values;
    // (size + 1) / 2 counts a lone last byte as one value: a size of 5 reserves 3.
    values.reserve((size + 1) / 2);
    for (int offset = 0; offset < size; offset += 2) {
        // For a size of 5 the offsets are 0, 2 and 4. Only offset 4 fails offset < size - 1, so it
        // reads as a single byte.
        if (offset < size - 1)
            values.append(mData->uint16At(offset));
        else
            values.append(mData->uint8At(offset));
    }
    return values;
}

void Packet::UInt16Data(const QList<quint16> &values)
{
    // A longer payload gets zero-filled growth and a shorter one is truncated. For example, 3
    // values always leave exactly 6 bytes.
    mData->setSize(int(values.size()) * 2);
    for (int i = 0; i < values.size(); ++i)
        mData->setUInt16At(2 * i, values[i]);
}

QList<quint8> Packet::ByteData() const
{
    const QByteArray &bytes = mData->bytes();
    return QList<quint8>(bytes.begin(), bytes.end());
}

void Packet::ByteData(const QList<quint8> &bytes)
{
    mData->setSize(int(bytes.size()));
    for (int i = 0; i < bytes.size(); ++i)
        mData->setUInt8At(i, bytes[i]);
}

void Packet::Data(const ByteBlockRef &block)
{
    // Ignoring a null block keeps mData non-null, which every other member dereferences without a
    // check.
    if (block)
        mData = block;
}

ByteBlockRef Packet::Data() const
{
    return mData;
}

QList<qint16> Packet::Int16Data() const
{
    const int size = mData->size();
    QList<qint16> values;
    values.reserve((size + 1) / 2);
    for (int offset = 0; offset < size; offset += 2) {
        if (offset < size - 1)
            values.append(mData->int16At(offset));
        else
            values.append(qint16(mData->uint8At(offset))); // not sign-extended
    }
    return values;
}

void Packet::Int16Data(const QList<qint16> &values)
{
    mData->setSize(int(values.size()) * 2);
    for (int i = 0; i < values.size(); ++i)
        mData->setInt16At(2 * i, values[i]);
}

QByteArray Packet::StringData() const
{
    return mData->bytes();
}

void Packet::StringData(const QByteArray &text)
{
    mData->setSize(int(text.size()));
    mData->setBytesAt(0, text);
}

QString Packet::GetOPCodeName(quint8 code)
{
    switch (code) {
    case OP_PING:
        return QStringLiteral("OP_PING");
    case OP_GET_VERSION:
        return QStringLiteral("OP_GET_VERSION");
    default:
        // A code outside the switch, say 7, gives "Unknown OP Code: 7".
        return QStringLiteral("Unknown OP Code: ") + QString::number(code);
    }
}

QString Packet::GetACKCodeName(quint8 code)
{
    switch (code) {
    case ACK_SUCCESS:
        return QStringLiteral("ACK_SUCCESS");
    case ACK_BAD_CHECKSUM:
        return QStringLiteral("ACK_BAD_CHECKSUM");
    case ACK_BAD_OPCODE:
        return QStringLiteral("ACK_BAD_OPCODE");
    case ACK_BAD_ARGUMENT:
        return QStringLiteral("ACK_BAD_ARGUMENT");
    case ACK_BUSY:
        return QStringLiteral("ACK_BUSY");
    default:
        return QStringLiteral("Unknown ACK Code: ") + QString::number(code);
    }
}
