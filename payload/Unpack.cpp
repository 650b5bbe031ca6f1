#include "payload/Unpack.h"

#include <bit>
#include <cstring>
#include <memory>
#include <new>

#include "payload/ItemReader.h"
#include "payload/PayloadFormat.h"

using namespace payload;

namespace {

// A buffer of `size` bytes, or none when the memory cannot be had.
std::unique_ptr<std::uint8_t[]> Allocate(std::size_t size)
{
    return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[size]);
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

// The three kinds of match keep their fields at fixed places of the tag and
// the bytes behind it, read as one big-endian word w; the tag's top two bits
// choose the place:
//
//   short  0ddddd ll             distance (w >> 26) & 0x1F,   length ((w >> 24) & 3) + 2
//   near   10dddddd ddddllll     distance (w >> 20) & 0x3FF,  length ((w >> 16) & 0xF) + 3
//   far    11dddddd dddddddd c   distance (w >> 16) & 0x3FFF, length ((w >> 8) & 0xFF) + 3
//
// each distance plus 1. The literal run, a tag of top bit 0 and low bits 11,
// is told apart before the table is read. A far length byte of 0xFE or 0xFF
// comes out as 257 or 258, the only lengths above 256, and is turned into
// 1024 or 4096 on the long path.
struct MatchCode {
    std::uint8_t distanceShift;
    std::uint8_t lengthShift;
    std::uint16_t distanceMask;
    std::uint8_t lengthMask;
    std::uint8_t lengthBase;
    std::uint8_t size;  // the tag and the bytes behind it
};

constexpr MatchCode kMatchCodes[4] = {
    {26, 24, 0x1F, 0x03, kShortLengthMin, 1},
    {26, 24, 0x1F, 0x03, kShortLengthMin, 1},
    {20, 16, 0x3FF, 0x0F, kNearLengthMin, 2},
    {16, 8, 0x3FFF, 0xFF, kFarLengthMin, 3},
};

inline std::uint32_t LoadBig32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

// Most matches are short (up to kShortCopy bytes: 32, or 16 where there are
// no 16-byte registers) and reach at least as far back as they are long.
// Their first `length` bytes are then copied from bytes the copy itself
// never writes, so kShortCopy bytes may go out at once whatever the
// distance: the bytes past `length` that a nearer source spoils are
// overwritten by the next items.
#if defined(__SSE2__) || defined(__ARM_NEON)
constexpr std::size_t kShortCopy = 32;
#else
constexpr std::size_t kShortCopy = 16;
#endif

inline void CopyShortMatch(std::uint8_t* out, const std::uint8_t* from)
{
#if defined(__SSE2__) || defined(__ARM_NEON)
    // Both 16-byte halves loaded before either is stored: a store that a
    // later load of the same copy would read from only in part stalls.
    typedef unsigned char Bytes16 __attribute__((vector_size(16), aligned(1)));
    Bytes16 low, high;
    std::memcpy(&low, from, 16);
    std::memcpy(&high, from + 16, 16);
    std::memcpy(out, &low, 16);
    std::memcpy(out + 16, &high, 16);
#else
    // Without 16-byte registers: 4-byte words in turn, each loaded before it
    // is stored.
    for (std::size_t i = 0; i < kShortCopy; i += 4) {
        std::uint32_t word;
        std::memcpy(&word, from + i, 4);
        std::memcpy(out + i, &word, 4);
    }
#endif
}

// Decodes the items of one group, whose flag byte stands in the top byte of
// `bits` above a stop bit (bit 23), from `in` to `out`. Each item shifts
// `bits` left by one, so the stop bit reaches the top when the group is
// done. With `checked` it stops after the item that ends at or past
// `limit` and refuses a match that reaches before `win` by returning 0
// (which `bits` never is otherwise: its stop bit stays in it); without, the
// caller has made sure that neither can happen in this group.
template <bool checked>
inline std::uint32_t DecodeGroup(std::uint32_t bits, const std::uint8_t*& inRef, std::uint8_t*& outRef,
                                 const std::uint8_t* limit, const std::uint8_t* win)
{
    const std::uint8_t* in = inRef;
    std::uint8_t* out = outRef;
    for (;;) {
        // The literals up to the next coded item or the group's end, at once.
        int literals = __builtin_clz(bits);
        if (checked && out + literals >= limit) literals = int(limit - out);
        std::memcpy(out, in, 8);
        out += literals;
        in += literals;
        bits <<= literals;
        if (bits == 0x80000000u || (checked && out >= limit)) break;
        bits <<= 1;
        const unsigned tag = in[0];
        if ((tag & 0x83) == 0x03) {  // literal run
            const std::size_t length = (tag >> 2) + kLiteralRunMin;
            Copy16(out, in + 1);
            Copy16(out + 16, in + 17);
            Copy16(out + 32, in + 33);
            out += length;
            in += 1 + length;
        } else {
            const MatchCode& code = kMatchCodes[tag >> 6];
            const std::uint32_t word = LoadBig32(in);
            in += code.size;
            const std::size_t distance = ((word >> code.distanceShift) & code.distanceMask) + 1;
            std::size_t length = ((word >> code.lengthShift) & code.lengthMask) + code.lengthBase;
            if (checked && distance > std::size_t(out - win)) return 0;  // match before the start
            if (length <= kShortCopy && length <= distance) {
                CopyShortMatch(out, out - distance);
                out += length;
            } else {
                if (length > std::size_t(kFarLengthMax))
                    length = length == kFarLengthMax + 1 ? kFarLength1024 : kFarLength4096;
                out = FastMatch(out, distance, length);
            }
        }
        if (checked && out >= limit) break;
    }
    inRef = in;
    outRef = out;
    return bits;
}

constexpr std::uint32_t kStopBit = 0x00800000u;
constexpr std::size_t kGroupOutputMax = kGroupItems * kItemOutputMax;

// Where the whole-group loops stand: the next group's flag byte, already
// fetched, and the next input and output bytes.
struct Cursor {
    unsigned flags;
    const std::uint8_t* in;
    std::uint8_t* out;
};

#if defined(__GNUC__)
#define YB_NOINLINE __attribute__((noinline))
#else
#define YB_NOINLINE
#endif

// Decodes whole groups without any check, as long as the next one starts
// kGroupInputMax bytes or more before `inEnd` and more than kGroupOutputMax
// bytes before `limit`; the window holds 16384 bytes or more behind the
// output, so no match reaches before it. Adds the groups to `groups`.
// A function of its own, with no way out but its end, so that the 32-bit
// build keeps its cursor in registers.
YB_NOINLINE Cursor UncheckedGroups(Cursor at, const std::uint8_t* inEnd, const std::uint8_t* limit,
                                   std::int64_t& groups)
{
    std::int64_t count = 0;
    while (std::size_t(inEnd - at.in) > kGroupInputMax && std::size_t(limit - at.out) > kGroupOutputMax) {
        DecodeGroup<false>(std::uint32_t(at.flags) << 24 | kStopBit, at.in, at.out, nullptr, nullptr);
        at.flags = *at.in++;
        ++count;
    }
    groups += count;
    return at;
}

// Decodes whole groups, the first governed by `flagsRef`, from `inRef` to
// `outRef`, as long as a group can start with kGroupInputMax bytes of stream
// before `inEnd`. It stops after the item that ends at or past `limit`.
// Groups that can neither reach `limit` nor reach back before `win` run
// without checks. Returns the items decoded of the group it stopped in,
// with the flag byte shifted past them; 0 when it stopped at a group's end,
// the next flag byte fetched; kRefused for a match that reaches before `win`.
constexpr int kRefused = -1;
inline int FastGroups(unsigned& flagsRef, const std::uint8_t*& inRef, const std::uint8_t* inEnd,
                      std::uint8_t*& outRef, const std::uint8_t* limit, const std::uint8_t* win, std::int64_t& items)
{
    Cursor at{flagsRef, inRef, outRef};
    int done = 0;
    std::int64_t groups = 0;
    for (;;) {
        if (std::size_t(at.out - win) >= std::size_t(kFarDistanceMax) && std::size_t(limit - at.out) > kGroupOutputMax) {
            at = UncheckedGroups(at, inEnd, limit, groups);
            if (std::size_t(inEnd - at.in) <= kGroupInputMax) break;
        }
        const std::uint32_t bits = DecodeGroup<true>(at.flags << 24 | kStopBit, at.in, at.out, limit, win);
        if (bits == 0) return kRefused;
        if (bits != 0x80000000u) {
            // Stopped inside the group: the items up to the stop bit are done.
            done = std::countr_zero(bits) - 23;
            at.flags = (at.flags << done) & 0xFF;
            break;
        }
        ++groups;
        // The next group's flag byte, fetched as soon as a group is full.
        at.flags = *at.in++;
        if (at.out >= limit || std::size_t(inEnd - at.in) <= kGroupInputMax) break;
    }
    items += groups * kGroupItems + done;
    flagsRef = at.flags;
    inRef = at.in;
    outRef = at.out;
    return done;
}

}  // namespace

TError UnpackPayload(TStream& source, TStream& target, UnpackReport* report)
{
    std::uint8_t headerBytes[kHeaderSize];
    YB_RETURN_IF_FAILED(source.ReadBuffer(headerBytes, kHeaderSize));
    const PayloadHeader header = ParseHeader(headerBytes);
    // Both lengths are signed counts; an unpacked length of 2^31 or more is
    // negative and decodes to nothing.
    const auto unpacked = static_cast<std::int32_t>(header.unpackedLength);
    if (header.packedLength > 0x7FFFFFFFu) return TErrorKind::PackedTooLong;
    const std::size_t packed = header.packedLength;

    // The item stream, with spare bytes behind it for the flag fetches that
    // may run one byte past its end; they are zeroed, never used.
    const auto input = Allocate(packed + kSpareInputBytes);
    const auto window = Allocate(kWindowSize);
    if (!input || !window) return TErrorKind::OutOfMemory;
    std::memset(input.get() + packed, 0, kSpareInputBytes);
    YB_RETURN_IF_FAILED(source.ReadBuffer(input.get(), packed));

    const std::uint8_t* in = input.get();
    std::uint8_t* const win = window.get();
    std::size_t pos = 1;
    unsigned flags = in[0];
    int bit = 0;
    std::int64_t produced = 0;
    std::int64_t items = 0;
    std::size_t itemEnd = 0;
    std::size_t fill = 0;

    // Fill is below 2 MiB before every item and one item adds at most 4096
    // bytes, so the 3 MiB window never overflows; once it holds 2 MiB its
    // first 1 MiB goes to the target.
    auto flushIfFull = [&]() -> TError {
        if (fill < kWindowFlushThreshold) return TError();
        YB_RETURN_IF_FAILED(target.WriteBuffer(win, kWindowFlushSize));
        std::memmove(win, win + kWindowFlushSize, fill - kWindowFlushSize);
        fill -= kWindowFlushSize;
        return TError();
    };

    while (produced < unpacked) {
        // Whole groups while the stream holds enough for one; they stop
        // early where the item-by-item loop would stop or flush.
        if (bit == 0 && pos + kGroupInputMax < packed) {
            const std::int64_t toEnd = std::int64_t(unpacked) - produced;
            const std::size_t toFlush = kWindowFlushThreshold - fill;
            std::uint8_t* out = win + fill;
            const std::uint8_t* limit = out + (toEnd < std::int64_t(toFlush) ? std::size_t(toEnd) : toFlush);
            const std::uint8_t* next = in + pos;
            bit = FastGroups(flags, next, in + packed, out, limit, win, items);
            if (bit == kRefused) return TErrorKind::MatchBeforeStart;
            pos = std::size_t(next - in);
            // The end of the last item: behind the flag byte just fetched
            // when the groups stopped at a group's end.
            itemEnd = bit == 0 ? pos - 1 : pos;
            const std::size_t length = std::size_t(out - (win + fill));
            fill += length;
            produced += std::int64_t(length);
            YB_RETURN_IF_FAILED(flushIfFull());
            continue;
        }

        // One item, every byte it reads inside the packed length. pos never
        // exceeds packed + 1, so the sums cannot wrap.
        if (pos + 1 > packed) return TErrorKind::InputOverrun;  // the literal or the tag
        std::size_t length;
        if ((flags & 0x80) == 0) {  // literal byte
            win[fill] = in[pos++];
            length = 1;
        } else {
            const unsigned tag = in[pos++];
            const std::size_t extra = CodedItemExtraBytes(tag);
            if (pos + extra > packed) return TErrorKind::InputOverrun;  // the item's bytes
            const Item item = DecodeCodedItem(tag, in + pos);
            length = item.length;
            if (item.kind == ItemKind::Run) {
                std::memcpy(win + fill, in + pos, length);
            } else {
                // The window keeps at least 1 MiB of history once it has
                // flushed, so only the start of the output can be out of reach.
                if (item.distance > fill) return TErrorKind::MatchBeforeStart;
                CopyMatch(win + fill, item.distance, length);
            }
            pos += extra;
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
        YB_RETURN_IF_FAILED(flushIfFull());
    }
    YB_RETURN_IF_FAILED(target.WriteBuffer(win, fill));

    if (report) {
        report->packedLength = static_cast<std::int32_t>(packed);
        report->unpackedLength = unpacked;
        report->produced = produced;
        report->items = items;
        report->consumed = static_cast<std::int64_t>(itemEnd);
        report->endsOnFullGroup = items > 0 && bit == 0;
    }
    return TError();
}
