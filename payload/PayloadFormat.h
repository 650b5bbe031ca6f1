// The packed payload format: a 16-byte header and a stream of items grouped
// under flag bytes. docs/payload-format.md describes it with worked examples.
#pragma once

#include <cstddef>
#include <cstdint>

namespace payload {

// Header (`PayloadHeader`), integers little-endian.
inline constexpr std::size_t kHeaderSize = 16;
inline constexpr std::uint8_t kMagic0 = 0x59;        // 'Y'
inline constexpr std::uint8_t kMagic1 = 0x42;        // 'B'
inline constexpr std::uint8_t kFormatByte1 = 0x83;   // written, never interpreted
inline constexpr std::uint8_t kFormatByte2 = 0x03;   // written, never interpreted
inline constexpr std::size_t kPackedLengthOffset = 4;
inline constexpr std::size_t kUnpackedLengthOffset = 8;
inline constexpr std::size_t kReservedOffset = 12;   // 0, never interpreted

struct PayloadHeader {
    std::uint8_t magic[2];
    std::uint8_t format[2];
    std::uint32_t packedLength;    // item-stream bytes after the header
    std::uint32_t unpackedLength;  // bytes the item stream expands to
    std::uint32_t reserved;
};

PayloadHeader ParseHeader(const std::uint8_t (&bytes)[kHeaderSize]);
void WriteHeader(const PayloadHeader& header, std::uint8_t (&bytes)[kHeaderSize]);
// A header as the packer writes it: magic "YB", format 0x83 0x03, reserved 0.
PayloadHeader MakeHeader(std::uint32_t packedLength, std::uint32_t unpackedLength);

// Items. A flag bit 0 is one literal byte; a flag bit 1 is a coded item whose
// tag byte t selects the kind.
//   0xxxxx11            literal run, (t >> 2) + 9 bytes follow (9..40)
//   0ddddd ll (ll < 3)  short match, distance (t >> 2) + 1 (1..32), length ll + 2 (2..4)
//   10dddddd ddddllll   near match, distance 1..1024, length (b & 15) + 3 (3..18)
//   11dddddd dddddddd c far match, distance 1..16384, length c + 3 (3..256),
//                       except c = 0xFE: 1024 and c = 0xFF: 4096
inline constexpr int kGroupItems = 8;
inline constexpr int kLiteralRunMin = 9;
inline constexpr int kLiteralRunMax = 40;
inline constexpr int kShortDistanceMax = 32;
inline constexpr int kShortLengthMin = 2;
inline constexpr int kShortLengthMax = 4;
inline constexpr int kNearDistanceMax = 1024;
inline constexpr int kNearLengthMin = 3;
inline constexpr int kNearLengthMax = 18;
inline constexpr int kFarDistanceMax = 16384;
inline constexpr int kFarLengthMin = 3;
inline constexpr int kFarLengthMax = 256;            // c = 0xFD
inline constexpr int kFarLength1024 = 1024;          // c = 0xFE
inline constexpr int kFarLength4096 = 4096;          // c = 0xFF
inline constexpr int kItemOutputMax = kFarLength4096;

// Decoder working memory.
inline constexpr std::size_t kSpareInputBytes = 256;              // behind the item stream
inline constexpr std::size_t kWindowSize = 3u << 20;              // 3 MiB of output
inline constexpr std::size_t kWindowFlushThreshold = 2u << 20;    // flush when it holds 2 MiB
inline constexpr std::size_t kWindowFlushSize = 1u << 20;         // ... 1 MiB at a time

}  // namespace payload
