#include "Unpack.h"

#include <bit>
#include <cstring>
#include <memory>
#include <new>

#include "Exceptions.h"
#include "PayloadFormat.h"
#include "Texts.h"

using namespace payload;

namespace {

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

//--- Groups at speed
//
// A group of eight items reads at most 8 * 41 input bytes. While that many
// remain in the stream, no item of the group can need input beyond it, so
// the group runs without input checks, with copies that may read up to 47
// bytes past an item (into the stream or the spare bytes) and write up to
// 63 bytes past its end (bytes that later items overwrite). It stops after
// the item that brings the output to `limit`, the unpacked length or the
// flush point, whichever comes first, as the item-by-item loop would; the
// window then has room for that item and the bytes written past it.

constexpr std::size_t kGroupInputMax = kGroupItems * (1 + kLiteralRunMax);
constexpr std::size_t kOverwrite = 64;
static_assert(kSpareInputBytes >= 48, "a literal run is copied 48 bytes at a time");
static_assert(kWindowFlushThreshold + kItemOutputMax + kOverwrite <= kWindowSize, "room behind the last item");

inline void Copy16(std::uint8_t* to, const std::uint8_t* from) { std::memcpy(to, from, 16); }

// A match of `length` (2 to 4096) from `distance` (1 to 16384) back, whose
// source lies inside the window.
inline std::uint8_t* FastMatch(std::uint8_t* out, std::size_t distance, std::size_t length)
{
    const std::uint8_t* from = out - distance;
    if (distance >= 16) {
        // Chunks of 16 never overlap their own source.
        Copy16(out, from);
        for (std::size_t i = 16; i < length; i += 16) Copy16(out + i, from + i);
    } else if (distance == 1) {
        std::memset(out, *from, length);
    } else if (distance >= 8) {
        for (std::size_t i = 0; i < length; i += 8) std::memcpy(out + i, from + i, 8);
    } else {
        // Repeat the pattern byte by byte up to the first whole number of
        // periods of 8 bytes or more (8, 9, 8, 10, 12 or 14), then copy 8
        // bytes at a time from that far back.
        const std::size_t step = distance * ((8 + distance - 1) / distance);
        for (std::size_t i = 0; i < step; ++i) out[i] = from[i];
        for (std::size_t i = step; i < length; i += 8) std::memcpy(out + i, out + i - step, 8);
    }
    return out + length;
}

// Decodes the items of one group governed by `flags`, from `in` to `out`,
// up to the eighth or the first that ends at or past `limit`; returns how
// many. With `young`, the window holds fewer than 16384 bytes and each
// match is checked to reach only bytes produced.
template <bool young>
inline int FastGroup(unsigned flags, const std::uint8_t*& inRef, std::uint8_t*& outRef, const std::uint8_t* limit,
                     const std::uint8_t* win)
{
    const std::uint8_t* in = inRef;
    std::uint8_t* out = outRef;
    std::uint32_t bits = std::uint32_t(flags) << 24;  // the next item's bit on top
    int left = kGroupItems;
    for (;;) {
        // The literals up to the next coded item, at once; a stop bit after
        // the group's last item ends the count there.
        int literals = std::countl_zero(bits | (0x80000000u >> left));
        if (out + literals >= limit) literals = std::min(literals, int(limit - out));
        std::memcpy(out, in, 8);
        out += literals;
        in += literals;
        left -= literals;
        if (left == 0 || out >= limit) break;
        bits <<= literals + 1;
        --left;
        const unsigned tag = *in++;
        std::size_t distance;
        if (tag < 0x80) {
            if ((tag & 3) == 3) {  // literal run
                const std::size_t length = (tag >> 2) + kLiteralRunMin;
                Copy16(out, in);
                Copy16(out + 16, in + 16);
                Copy16(out + 32, in + 32);
                out += length;
                in += length;
                if (out >= limit) break;
                continue;
            }
            // short match
            distance = (tag >> 2) + 1;
            const std::size_t length = (tag & 3) + kShortLengthMin;
            if (young && distance > std::size_t(out - win)) throw EPayloadError(kMatchBeforeStartText);
            if (distance >= 4) {
                std::memcpy(out, out - distance, 4);
                out += length;
            } else {
                out = FastMatch(out, distance, length);
            }
        } else if (tag < 0xC0) {  // near match
            const unsigned b = *in++;
            distance = ((tag & 0x3F) << 4) + (b >> 4) + 1;
            const std::size_t length = (b & 0x0F) + kNearLengthMin;
            if (young && distance > std::size_t(out - win)) throw EPayloadError(kMatchBeforeStartText);
            if (distance >= 16) {
                Copy16(out, out - distance);
                Copy16(out + 16, out + 16 - distance);
                out += length;
            } else {
                out = FastMatch(out, distance, length);
            }
        } else {  // far match
            const unsigned b = in[0], c = in[1];
            in += 2;
            distance = ((tag & 0x3F) << 8) + b + 1;
            if (young && distance > std::size_t(out - win)) throw EPayloadError(kMatchBeforeStartText);
            if (c < 30 && distance >= 16) {
                // Up to 32 bytes, the common case, without a loop.
                Copy16(out, out - distance);
                Copy16(out + 16, out + 16 - distance);
                out += c + kFarLengthMin;
            } else {
                const std::size_t length = c == 0xFF ? kFarLength4096 : c == 0xFE ? kFarLength1024 : c + kFarLengthMin;
                out = FastMatch(out, distance, length);
            }
        }
        if (out >= limit) break;
    }
    inRef = in;
    outRef = out;
    return kGroupItems - left;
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
        // Whole groups while the stream holds enough for one; each stops
        // early where the item-by-item loop would stop or flush.
        while (bit == 0 && pos + kGroupInputMax < packed) {
            const std::int64_t toEnd = std::int64_t(unpacked) - produced;
            const std::size_t toFlush = kWindowFlushThreshold - fill;
            std::uint8_t* out = win + fill;
            const std::uint8_t* limit = out + (toEnd < std::int64_t(toFlush) ? std::size_t(toEnd) : toFlush);
            const std::uint8_t* next = in + pos;
            const int done = fill < std::size_t(kFarDistanceMax) ? FastGroup<true>(flags, next, out, limit, win)
                                                                 : FastGroup<false>(flags, next, out, limit, win);
            pos = std::size_t(next - in);
            const std::size_t length = std::size_t(out - (win + fill));
            fill += length;
            produced += std::int64_t(length);
            items += done;
            itemEnd = pos;
            if (done == kGroupItems) {
                flags = in[pos++];
            } else {
                flags = (flags << done) & 0xFF;
                bit = done;
            }
            if (fill >= kWindowFlushThreshold) {
                target.WriteBuffer(win, kWindowFlushSize);
                std::memmove(win, win + kWindowFlushSize, fill - kWindowFlushSize);
                fill -= kWindowFlushSize;
            }
            if (produced >= unpacked) break;
        }
        if (produced >= unpacked) break;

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
