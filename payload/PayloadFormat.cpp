/*
 * Converts the 16-byte payload header to and from PayloadHeader one byte at a time, so host byte
 * order and struct padding cannot affect the format; ParseHeader accepts any bytes and leaves
 * checking to its caller.
 */
#include "payload/PayloadFormat.h"

namespace payload {
namespace {

std::uint32_t GetLe32(const std::uint8_t* p)
{
    // Widening before the shift matters: as a promoted int, p[3] of 0x80 or more would reach the
    // sign bit.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

void PutLe32(std::uint8_t* p, std::uint32_t value)
{
    // The cast keeps the low eight bits, so 0x1234 is stored as 34 12 00 00.
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(value >> (8 * i));
}

}  // namespace

PayloadHeader ParseHeader(const std::uint8_t (&bytes)[kHeaderSize])
{
    PayloadHeader header{};
    header.magic[0] = bytes[0];
    header.magic[1] = bytes[1];
    header.format[0] = bytes[2];
    header.format[1] = bytes[3];
    header.packedLength = GetLe32(bytes + kPackedLengthOffset);
    header.unpackedLength = GetLe32(bytes + kUnpackedLengthOffset);
    header.reserved = GetLe32(bytes + kReservedOffset);
    return header;
}

void WriteHeader(const PayloadHeader& header, std::uint8_t (&bytes)[kHeaderSize])
{
    bytes[0] = header.magic[0];
    bytes[1] = header.magic[1];
    bytes[2] = header.format[0];
    bytes[3] = header.format[1];
    PutLe32(bytes + kPackedLengthOffset, header.packedLength);
    PutLe32(bytes + kUnpackedLengthOffset, header.unpackedLength);
    PutLe32(bytes + kReservedOffset, header.reserved);
}

PayloadHeader MakeHeader(std::uint32_t packedLength, std::uint32_t unpackedLength)
{
    // Values bind by member order; swapped lengths would still compile.
    return PayloadHeader{{kMagic0, kMagic1}, {kFormatByte1, kFormatByte2}, packedLength,
                         unpackedLength, 0};
}

}  // namespace payload
