#include "Unpack.h"

#include <cstring>
#include <memory>
#include <new>

#include "Exceptions.h"
#include "PayloadFormat.h"

using namespace payload;

namespace {

constexpr const char kMatchBeforeStartText[] =
    "ペイロードが壊れています（一致の参照先が出力の先頭より前です）";
constexpr const char kInputOverrunText[] =
    "ペイロードが壊れています（項目がパック長を超えています）";
constexpr const char kPackedTooLongText[] =
    "ペイロードが壊れています（パック長が 2^31 バイト以上です）";
constexpr const char kOutOfMemoryText[] = "メモリが不足しています";

std::unique_ptr<std::uint8_t[]> Allocate(std::size_t size)
{
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[size]);
    if (!buffer) throw EOutOfMemory(kOutOfMemoryText);
    return buffer;
}

// Appends `length` bytes copied from `distance` bytes behind `out`, with the
// result of a byte-by-byte copy in increasing order: a distance shorter than
// the length repeats the last `distance` bytes.
inline void CopyMatch(std::uint8_t* out, std::size_t distance, std::size_t length)
{
    const std::uint8_t* from = out - distance;
    if (distance >= length) {
        std::memcpy(out, from, length);
    } else if (distance == 1) {
        std::memset(out, *from, length);
    } else if (distance >= 8) {
        // Chunks of 8 never overlap their own source when the distance is 8 or more.
        std::size_t i = 0;
        for (; i + 8 <= length; i += 8) std::memcpy(out + i, from + i, 8);
        for (; i < length; ++i) out[i] = from[i];
    } else {
        for (std::size_t i = 0; i < length; ++i) out[i] = from[i];
    }
}

}  // namespace

void UnpackPayload(TStream& source, TStream& target, UnpackReport* report)
{
    std::uint8_t headerBytes[kHeaderSize];
    source.ReadBuffer(headerBytes, kHeaderSize);
    const PayloadHeader header = ParseHeader(headerBytes);
    // Both lengths are signed counts; an unpacked length of 2^31 or more is
    // negative and decodes to nothing.
    const auto unpacked = static_cast<std::int32_t>(header.unpackedLength);
    if (header.packedLength > 0x7FFFFFFFu) throw EPayloadError(kPackedTooLongText);
    const std::size_t packed = header.packedLength;

    // The item stream, with spare bytes behind it for the flag fetches that
    // may run one byte past its end; they are zeroed, never used.
    auto input = Allocate(packed + kSpareInputBytes);
    auto window = Allocate(kWindowSize);
    std::memset(input.get() + packed, 0, kSpareInputBytes);
    source.ReadBuffer(input.get(), packed);

    const std::uint8_t* in = input.get();
    std::uint8_t* const win = window.get();
    std::size_t pos = 1;
    unsigned flags = in[0];
    int bit = 0;
    std::int64_t produced = 0;
    std::int64_t items = 0;
    std::size_t itemEnd = 0;
    std::size_t fill = 0;

    // Every byte an item reads must lie inside the packed length. pos never
    // exceeds packed + 1, so the sums cannot wrap.
    auto need = [&](std::size_t count) {
        if (pos + count > packed) throw EPayloadError(kInputOverrunText);
    };

    while (produced < unpacked) {
        std::size_t length;
        if ((flags & 0x80) == 0) {  // literal byte
            need(1);
            win[fill] = in[pos++];
            length = 1;
        } else {
            need(1);
            const unsigned tag = in[pos++];
            std::size_t distance;
            if ((tag & 0x80) == 0) {
                if ((tag & 3) == 3) {  // literal run
                    length = (tag >> 2) + kLiteralRunMin;
                    need(length);
                    std::memcpy(win + fill, in + pos, length);
                    pos += length;
                    distance = 0;
                } else {  // short match
                    distance = (tag >> 2) + 1;
                    length = (tag & 3) + kShortLengthMin;
                }
            } else if ((tag & 0x40) == 0) {  // near match
                need(1);
                const unsigned b = in[pos++];
                distance = ((tag & 0x3F) << 4) + (b >> 4) + 1;
                length = (b & 0x0F) + kNearLengthMin;
            } else {  // far match
                need(2);
                const unsigned b = in[pos];
                const unsigned c = in[pos + 1];
                pos += 2;
                distance = ((tag & 0x3F) << 8) + b + 1;
                length = c == 0xFF ? kFarLength4096 : c == 0xFE ? kFarLength1024 : c + kFarLengthMin;
            }
            if (distance != 0) {
                // The window keeps at least 1 MiB of history once it has
                // flushed, so only the start of the output can be out of reach.
                if (distance > fill) throw EPayloadError(kMatchBeforeStartText);
                CopyMatch(win + fill, distance, length);
            }
        }
        fill += length;
        produced += static_cast<std::int64_t>(length);
        ++items;
        itemEnd = pos;

        // The next group's flag byte is fetched as soon as a group is full,
        // even after the last item: it may then be the first spare byte.
        flags = (flags << 1) & 0xFF;
        if (++bit == kGroupItems) {
            flags = in[pos++];
            bit = 0;
        }

        // Fill is below 2 MiB before every item and one item adds at most
        // 4096 bytes, so the 3 MiB window never overflows.
        if (fill >= kWindowFlushThreshold) {
            target.WriteBuffer(win, kWindowFlushSize);
            std::memmove(win, win + kWindowFlushSize, fill - kWindowFlushSize);
            fill -= kWindowFlushSize;
        }
    }
    target.WriteBuffer(win, fill);

    if (report) {
        report->packedLength = static_cast<std::int32_t>(packed);
        report->unpackedLength = unpacked;
        report->produced = produced;
        report->items = items;
        report->consumed = static_cast<std::int64_t>(itemEnd);
        report->endsOnFullGroup = items > 0 && bit == 0;
    }
}
