#pragma once
// One message of the target link: an opcode (or, in a reply, an acknowledgement code) and a
// payload of bytes. Framing on the wire belongs to Port; the packet knows nothing of it.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <memory>

#include "platform/ByteBlock.h"

class Packet
{
public:
    // Opcodes of a request.
    static constexpr quint8 OP_PING = 0;
    static constexpr quint8 OP_GET_VERSION = 1;

    // Acknowledgement codes of a reply.
    static constexpr quint8 ACK_SUCCESS = 255;
    static constexpr quint8 ACK_BAD_CHECKSUM = 254;
    static constexpr quint8 ACK_BAD_OPCODE = 253;
    static constexpr quint8 ACK_BAD_ARGUMENT = 252;
    static constexpr quint8 ACK_BUSY = 251;

    // Empty little-endian payload, OPCode 0.
    Packet();

    quint8 OPCode() const { return mOPCode; }
    void OPCode(quint8 code) { mOPCode = code; }

    // The views of the payload. Each reading form returns a copy; each assigning form resizes
    // the payload to fit and rewrites it in place, in the block that Data hands out.

    // 16-bit values in the block's byte order; the lone last byte of an odd-sized payload
    // reads as 0..255 on its own.
    QList<quint16> UInt16Data() const;
    void UInt16Data(const QList<quint16> &values);
    QList<quint8> ByteData() const;
    void ByteData(const QList<quint8> &bytes);
    // The payload block itself, not a copy; an assigned block is taken as it is, byte order
    // included. A null block is refused, so the packet always has a payload.
    void Data(const ByteBlockRef &block);
    ByteBlockRef Data() const;
    QList<qint16> Int16Data() const;
    void Int16Data(const QList<qint16> &values);
    QByteArray StringData() const;
    void StringData(const QByteArray &text);

    static QString GetOPCodeName(quint8 code);
    static QString GetACKCodeName(quint8 code);

private:
    ByteBlockRef mData;
    quint8 mOPCode = 0;
};

using PacketRef = std::shared_ptr<Packet>;
