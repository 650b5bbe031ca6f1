// The decoder against hand-made payloads: each case spells its item stream
// out with the test encoder, so the bytes under test are visible; random and
// damaged streams are checked against the reference decoder.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "PayloadEncoder.h"
#include "PayloadFormat.h"
#include "PrintError.h"
#include "ReferenceDecoder.h"
#include "Unpack.h"

namespace {

using testing_support::Bytes;
using testing_support::Fault;
using testing_support::ReferenceDecode;
using testing_support::ReferenceOutcome;
using ItemWriter = testing_support::PayloadEncoder;
using testing_support::TCountingSource;

// A target that remembers the size of every write it is given.
class RecordingTarget final : public TStream {
public:
    std::size_t Read(void*, std::size_t) override { return 0; }
    std::size_t Write(const void* buffer, std::size_t count) override
    {
        writes.push_back(count);
        const std::size_t room = limit > bytes.size() ? limit - bytes.size() : 0;
        const std::size_t n = std::min(count, room);
        const auto* p = static_cast<const std::uint8_t*>(buffer);
        bytes.insert(bytes.end(), p, p + n);
        return n;
    }
    std::vector<std::size_t> writes;
    Bytes bytes;
    std::size_t limit = SIZE_MAX;  // accepts no more than this in all
};


Bytes Unpack(const Bytes& payload, UnpackReport* report = nullptr)
{
    TBytesReadStream source(payload);
    TBytesWriteStream target;
    EXPECT_FALSE(UnpackPayload(source, target, report));
    return target.TakeBytes();
}

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Appends `count` (3 or more) bytes copied from `distance` back, as far
// matches of lengths that one item can carry.
void Repeat(ItemWriter& w, int distance, std::uint32_t count)
{
    while (count == 4096 || count >= 4096 + 3) {
        w.Far(distance, 4096);
        count -= 4096;
    }
    while (count > 256) {
        const std::uint32_t n = count - 256 >= 3 ? 256 : count - 3;
        w.Far(distance, int(n));
        count -= n;
    }
    w.Far(distance, int(count));
}

// A payload of `total` bytes repeating `seed`: the seed as literals, then
// far matches reaching back by its length.
Bytes PeriodicPayload(const std::string& seed, std::uint32_t total)
{
    ItemWriter w;
    w.Literals(seed);
    Repeat(w, int(seed.size()), total - std::uint32_t(seed.size()));
    return w.Payload(total);
}

//--- Items

struct DecodeCase {
    const char* name;
    Bytes payload;
    std::string expected;
};

// `w`'s items, which produce `produced` bytes, then nine literal runs of
// kForty: stream enough behind them for whole groups.
const std::string kForty = "0123456789abcdefghijklmnopqrstuvwxyzABCD";

Bytes Padded(ItemWriter& w, std::uint32_t produced)
{
    for (int i = 0; i < 9; ++i) w.Run(kForty);
    return w.Payload(produced + 9 * 40);
}

std::vector<DecodeCase> DecodeCases()
{
    const std::string& forty = kForty;
    std::string nine;
    for (int i = 0; i < 9; ++i) nine += forty;
    return {
        {"worked example",
         {0x59, 0x42, 0x83, 0x03, 5, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0x10, 'a', 'b', 'c', 0x0A},
         "abcabca"},
        {"flag 0x00 passes eight bytes through", ItemWriter().Literals("ABCDEFGH").Payload(8), "ABCDEFGH"},
        {"tag 0x00: distance 1, length 2", ItemWriter().Literal('z').Short(1, 2).Payload(3), "zzz"},
        {"tag 0x7E: distance 32, length 4", ItemWriter().Run(forty.substr(0, 32)).Short(32, 4).Payload(36),
         forty.substr(0, 32) + "0123"},
        {"tag 0x03: literal run of 9", ItemWriter().Run("123456789").Payload(9), "123456789"},
        {"tag 0x7F: literal run of 40", ItemWriter().Run(forty).Payload(40), forty},
        {"overlap repeats the last bytes", ItemWriter().Literals("xy").Far(2, 9).Payload(11), "xyxyxyxyxyx"},
        {"far 0xFD gives 256", ItemWriter().Literal('q').Far(1, 256).Payload(257), std::string(257, 'q')},
        {"far 0xFE gives 1024", ItemWriter().Literal('q').Far(1, 1024).Payload(1025), std::string(1025, 'q')},
        {"far 0xFF gives 4096", ItemWriter().Literal('q').Far(1, 4096).Payload(4097), std::string(4097, 'q')},
        {"item past the unpacked length is written whole",
         ItemWriter().Literal('a').Far(1, 6).Payload(5), "aaaaaaa"},
        {"unpacked 0 with packed 0 decodes to nothing", ItemWriter().Payload(0), ""},
        {"negative unpacked length decodes to nothing", ItemWriter().Literals("abc").Payload(0x80000000u), ""},
        {"full last group, stream ends with it", ItemWriter().Literals("abcdefgh").Payload(8), "abcdefgh"},
        {"full last group with a trailing flag byte", ItemWriter().Literals("abcdefgh").Raw(0).Payload(8),
         "abcdefgh"},
        {"second group", ItemWriter().Literals("abcdefgh").Short(8, 4).Literal('!').Payload(13), "abcdefghabcd!"},
        // With nine runs behind them, these are decoded a whole group at a time.
        {"whole groups: distance as long as the match", Padded(ItemWriter().Literals("abcde").Near(5, 5), 10),
         "abcdeabcde" + nine},
        {"whole groups: distance one short of the match", Padded(ItemWriter().Literals("abcde").Near(5, 6), 11),
         "abcdeabcdea" + nine},
        {"whole groups: far 4096 at distance 3", Padded(ItemWriter().Literals("xyz").Far(3, 4096), 4099),
         [] { std::string t; while (t.size() < 4099) t += "xyz"; return t.substr(0, 4099); }() + nine},
    };
}

TEST(UnpackPayload, DecodesItems)
{
    for (const auto& c : DecodeCases()) EXPECT_EQ(Text(Unpack(c.payload)), c.expected) << c.name;
}

TEST(UnpackPayload, NearAndFarReachTheirLongestDistance)
{
    Bytes history;
    for (int i = 0; i < 16384; ++i) history.push_back(std::uint8_t(i * 7 + (i >> 8)));
    ItemWriter w;
    for (std::size_t i = 0; i < history.size(); i += 32) {
        std::string chunk(history.begin() + long(i), history.begin() + long(i) + 32);
        w.Run(chunk);
    }
    w.Near(1024, 18).Far(16384, 256);
    const Bytes out = Unpack(w.Payload(16384 + 18 + 256));
    ASSERT_EQ(out.size(), 16384u + 18 + 256);
    for (std::size_t i = 0; i < 18; ++i) EXPECT_EQ(out[16384 + i], out[16384 - 1024 + i]) << i;
    for (std::size_t i = 0; i < 256; ++i) EXPECT_EQ(out[16402 + i], out[16402 - 16384 + i]) << i;
}

TEST(UnpackPayload, OverlapCopiesByteByByte)
{
    // Distances 1 to 9 against lengths up to 40: the result must be the
    // periodic repetition a byte-by-byte copy makes.
    for (int distance = 1; distance <= 9; ++distance) {
        for (int length = 3; length <= 18; ++length) {
            std::string seed = std::string("PQRSTUVWX").substr(0, std::size_t(distance));
            ItemWriter w;
            w.Literals(seed).Near(distance, length);
            std::string expected = seed;
            for (int i = 0; i < length; ++i) expected += expected[expected.size() - std::size_t(distance)];
            EXPECT_EQ(Text(Unpack(w.Payload(std::uint32_t(expected.size())))), expected)
                << "distance " << distance << " length " << length;
        }
    }
}

//--- Streams and the window

TEST(UnpackPayload, ReadsTheSourceTwiceAndNothingBehind)
{
    Bytes payload = ItemWriter().Literals("abc").Short(3, 4).Payload(7);
    const std::size_t end = payload.size();
    payload.insert(payload.end(), {'t', 'a', 'i', 'l'});
    TCountingSource source(payload);
    TBytesWriteStream target;
    EXPECT_FALSE(UnpackPayload(source, target));
    EXPECT_EQ(source.reads, 2);
    EXPECT_EQ(source.Position(), end);
    EXPECT_EQ(Text(target.Bytes()), "abcabca");
}

TEST(UnpackPayload, EmptyStreamIsReadOnceForItsHeader)
{
    // A packed length of 0: the stream has no bytes to read, so the source
    // is asked for the header alone.
    const Bytes payload = ItemWriter().Payload(0);
    TCountingSource source(payload);
    TBytesWriteStream target;
    EXPECT_FALSE(UnpackPayload(source, target));
    EXPECT_EQ(source.reads, 1);
    EXPECT_EQ(source.Position(), payload::kHeaderSize);
}

TEST(UnpackPayload, EmptyOutputNeverCallsTheTarget)
{
    for (const Bytes& payload : {ItemWriter().Payload(0), ItemWriter().Literal('x').Payload(0x90000000u)}) {
        RecordingTarget target;
        TBytesReadStream source(payload);
        EXPECT_FALSE(UnpackPayload(source, target));
        EXPECT_TRUE(target.writes.empty());
    }
}

TEST(UnpackPayload, FlushesOneMebibyteWhenTheWindowHoldsTwo)
{
    // 2 MiB exactly: one literal, then far matches of distance 1.
    const std::uint32_t total = 2u << 20;
    RecordingTarget target;
    const Bytes payload = PeriodicPayload("m", total);
    TBytesReadStream source(payload);
    EXPECT_FALSE(UnpackPayload(source, target));
    EXPECT_EQ(target.writes, (std::vector<std::size_t>{1u << 20, 1u << 20}));
    EXPECT_EQ(target.bytes, Bytes(total, 'm'));
}

TEST(UnpackPayload, FlushesWhenAFullGroupEndsExactlyAtTwoMebibytes)
{
    // 520 items, 65 full groups, end exactly on 2,097,152 bytes: a literal,
    // 511 far matches of 4096, then 1024 three times, 256 three times, 252
    // and 3. Plenty of stream follows, so the whole-group path decodes them
    // and must flush right there before it goes on.
    ItemWriter w;
    w.Literal('m');
    for (int i = 0; i < 511; ++i) w.Far(1, 4096);
    for (int length : {1024, 1024, 1024, 256, 256, 256, 252, 3}) w.Far(1, length);
    for (int i = 0; i < 200; ++i) w.Far(1, 4096);
    const std::uint32_t total = (2u << 20) + 200 * 4096;
    RecordingTarget target;
    const Bytes payload = w.Payload(total);
    TBytesReadStream source(payload);
    EXPECT_FALSE(UnpackPayload(source, target));
    EXPECT_EQ(target.writes, (std::vector<std::size_t>{1u << 20, total - (1u << 20)}));
    EXPECT_EQ(target.bytes, Bytes(total, 'm'));
}

TEST(UnpackPayload, LargeOutputKeepsHistoryAcrossFlushes)
{
    // 3,108,352 bytes of a 5-byte period: every flush boundary falls inside a
    // match that reaches back across it.
    const std::uint32_t total = 3108352;
    RecordingTarget target;
    const Bytes payload = PeriodicPayload("12345", total);
    TBytesReadStream source(payload);
    EXPECT_FALSE(UnpackPayload(source, target));
    EXPECT_EQ(target.writes, (std::vector<std::size_t>{1u << 20, 2059776}));
    ASSERT_EQ(target.bytes.size(), total);
    for (std::size_t i = 0; i < total; ++i)
        if (target.bytes[i] != "12345"[i % 5]) FAIL() << "byte " << i;
}

//--- Reports: what ybpack -t relies on

TEST(UnpackPayload, ReportsWhetherTheStreamEndsOnItsItems)
{
    struct Case {
        const char* name;
        Bytes payload;
        bool exact;
    } cases[] = {
        {"ends on its last item", ItemWriter().Literals("abc").Payload(3), true},
        {"full group, no trailing flag", ItemWriter().Literals("abcdefgh").Payload(8), true},
        {"full group, trailing flag", ItemWriter().Literals("abcdefgh").Raw(0).Payload(8), true},
        {"empty", ItemWriter().Payload(0), true},
        {"junk behind the last item", ItemWriter().Literals("abc").Raw(1).Payload(3), false},
        {"two bytes behind a full group", ItemWriter().Literals("abcdefgh").Raw(0).Raw(0).Payload(8), false},
    };
    for (const auto& c : cases) {
        UnpackReport report;
        Unpack(c.payload, &report);
        EXPECT_EQ(report.ConsumedExactly(), c.exact) << c.name;
        EXPECT_TRUE(report.ProducedExactly()) << c.name;
    }
    UnpackReport report;
    Unpack(ItemWriter().Literal('a').Far(1, 6).Payload(5), &report);
    EXPECT_FALSE(report.ProducedExactly());
    EXPECT_EQ(report.produced, 7);
}

//--- Failures

// The failure of decoding `payload`, its kind and nothing written past the
// point where it was found.
TErrorKind FailureOf(const Bytes& payload)
{
    TBytesReadStream source(payload);
    TBytesWriteStream target;
    return UnpackPayload(source, target).Kind();
}

// About 2,000 bytes, then a far match of distance 3,000, then enough items
// that whole groups are decoded around it: a group goes unchecked only once
// the farthest distance lies behind the output.
Bytes FarBeforeTheStart()
{
    ItemWriter w;
    for (int i = 0; i < 50; ++i) w.Run(kForty);
    w.Far(3000, 6);
    for (int i = 0; i < 1000; ++i) w.Run(kForty);
    return w.Payload(50 * 40 + 6 + 1000 * 40);
}

TEST(UnpackPayload, RefusesMalformedStreams)
{
    using enum TErrorKind;
    const struct {
        const char* name;
        Bytes payload;
        TErrorKind kind;
    } cases[] = {
        {"match before the first byte", ItemWriter().Short(1, 2).Payload(2), MatchBeforeStart},
        {"near match one too far", ItemWriter().Literals("ab").Near(3, 3).Payload(5), MatchBeforeStart},
        {"literal beyond the packed length", ItemWriter().Literals("ab").Payload(3), InputOverrun},
        {"literal in the spare bytes", ItemWriter().Literals("abcdefgh").Payload(9), InputOverrun},
        {"run cut by the packed length", ItemWriter().Run("123456789").Payload(9, 5), InputOverrun},
        {"far match cut short", ItemWriter().Literal('a').Far(1, 6).Payload(7, 3), InputOverrun},
        // Its length byte (0, length 3) would be the first spare byte.
        {"far match cut after its first byte", ItemWriter().Literal('a').Far(1, 3).Payload(4, 4), InputOverrun},
        {"far match before the start, whole groups around it", FarBeforeTheStart(), MatchBeforeStart},
        {"packed length 2^31", ItemWriter().Literal('a').Payload(1, 0x80000000u), PackedTooLong},
        {"packed length 2^32-1", ItemWriter().Literal('a').Payload(1, 0xFFFFFFFFu), PackedTooLong},
    };
    for (const auto& c : cases) EXPECT_EQ(FailureOf(c.payload), c.kind) << c.name;
}

TEST(UnpackPayload, ShortSourceIsAReadError)
{
    const Bytes whole = ItemWriter().Literals("abc").Short(3, 4).Payload(7);
    for (std::size_t cut : {std::size_t(0), std::size_t(15), whole.size() - 1})
        EXPECT_EQ(FailureOf(Bytes(whole.begin(), whole.begin() + long(cut))), TErrorKind::ReadError) << cut;
}

TEST(UnpackPayload, FullTargetIsAWriteErrorAfterEarlierFlushes)
{
    RecordingTarget target;
    target.limit = 1500000;  // the first 1 MiB flush fits, the rest does not
    const Bytes payload = PeriodicPayload("w", 2200000);
    TBytesReadStream source(payload);
    EXPECT_EQ(UnpackPayload(source, target).Kind(), TErrorKind::WriteError);
    EXPECT_EQ(target.writes.size(), 2u);
    EXPECT_GE(target.bytes.size(), 1u << 20);
}

//--- Against a plain decoder

// What the decoder does with `payload`, in the reference decoder's terms.
ReferenceOutcome Decode(const Bytes& payload)
{
    ReferenceOutcome o;
    RecordingTarget target;
    TBytesReadStream source(payload);
    UnpackReport report;
    switch (UnpackPayload(source, target, &report).Kind()) {
    case TErrorKind::None:
        o.items = report.items;
        o.consumed = report.consumed;
        o.endsOnFullGroup = report.endsOnFullGroup;
        break;
    case TErrorKind::ReadError: o.fault = Fault::ShortSource; break;
    case TErrorKind::MatchBeforeStart: o.fault = Fault::BeforeStart; break;
    case TErrorKind::InputOverrun: o.fault = Fault::Overrun; break;
    case TErrorKind::PackedTooLong: o.fault = Fault::PackedTooLong; break;
    default: ADD_FAILURE() << "unexpected failure"; break;
    }
    o.bytes = target.bytes;
    o.writes = target.writes;
    return o;
}

// The decoder gives what the reference decoder gives: the same fault or
// none, the same writes and bytes, the same report.
::testing::AssertionResult SameAsReference(const Bytes& payload)
{
    const ReferenceOutcome want = ReferenceDecode(payload), got = Decode(payload);
    if (got.fault != want.fault)
        return ::testing::AssertionFailure() << "fault " << got.fault << ", reference " << want.fault;
    if (got.writes != want.writes) return ::testing::AssertionFailure() << "writes differ";
    if (got.bytes != want.bytes) return ::testing::AssertionFailure() << "bytes differ";
    if (got.items != want.items || got.consumed != want.consumed || got.endsOnFullGroup != want.endsOnFullGroup)
        return ::testing::AssertionFailure() << "items " << got.items << " consumed " << got.consumed
                                             << ", reference " << want.items << " " << want.consumed;
    return ::testing::AssertionSuccess();
}

// Random items of every kind, at distances and lengths across each kind's
// range, copies that overlap themselves, runs of literals, and now and then
// a match that reaches before the start.
Bytes RandomItems(std::mt19937& rng, std::uint32_t total, bool faults)
{
    ItemWriter w;
    std::uint32_t produced = 0;
    auto pick = [&](std::uint32_t n) { return std::uint32_t(rng() % n); };
    auto distance = [&](std::uint32_t most) {
        std::uint32_t d = pick(4) == 0 ? 1 + pick(std::min(most, 20u)) : 1 + pick(most);
        if (!faults || pick(20000) != 0) d = std::min<std::uint32_t>(d, std::max(produced, 1u));
        return int(d);
    };
    while (produced < total) {
        const std::uint32_t kind = produced == 0 ? 0 : pick(10);
        if (kind < 3) {
            w.Literal(std::uint8_t(rng()));
            produced += 1;
        } else if (kind == 3) {
            std::string text;
            for (std::uint32_t i = 0, n = 9 + pick(32); i < n; ++i) text.push_back(char('a' + pick(3)));
            w.Run(text);
            produced += std::uint32_t(text.size());
        } else if (kind < 6) {
            const int length = 2 + int(pick(3));
            w.Short(distance(32), length);
            produced += std::uint32_t(length);
        } else if (kind < 8) {
            const int length = 3 + int(pick(16));
            w.Near(distance(1024), length);
            produced += std::uint32_t(length);
        } else {
            const std::uint32_t r = pick(20);
            const int length = r == 0 ? 4096 : r == 1 ? 1024 : r < 8 ? 3 + int(pick(254)) : 3 + int(pick(30));
            w.Far(distance(16384), length);
            produced += std::uint32_t(length);
        }
    }
    return w.Payload(total);
}

TEST(UnpackPayload, DecodesAsThePlainItemByItemLoop)
{
    // Small payloads (the first 16 KiB, where matches are checked against
    // the start), ones that end inside the last group or past the stream's
    // end, and one of several flushes.
    std::mt19937 rng(77);
    std::vector<std::pair<Bytes, const char*>> cases;
    for (int i = 0; i < 300; ++i) cases.push_back({RandomItems(rng, 1 + std::uint32_t(rng() % 40000), true), "small"});
    for (int i = 0; i < 300; ++i) {
        Bytes p = RandomItems(rng, 1000 + std::uint32_t(rng() % 20000), false);
        // Cut the stream or shorten the declared output.
        if (i % 2) {
            const std::size_t cut = 16 + (p.size() - 16) * (50 + rng() % 50) / 100;
            p.resize(cut);
            const auto packed = std::uint32_t(cut - 16);
            for (int k = 0; k < 4; ++k) p[4 + k] = std::uint8_t(packed >> (8 * k));
        } else {
            p[8] = std::uint8_t(rng());
        }
        cases.push_back({p, "cut"});
    }
    cases.push_back({RandomItems(rng, 5u << 20, false), "large"});
    // A match one byte too far back, of each kind, where its group is followed
    // by plenty of stream.
    for (const auto& [kind, before] : {std::pair{0, 27}, std::pair{1, 1023}, std::pair{2, 16383}}) {
        ItemWriter w;
        std::string block(36, 'x');
        int produced = 0;
        for (; produced + 36 <= before; produced += 36) w.Run(block);
        for (; produced < before; ++produced) w.Literal('y');
        const int distance = before + 1;
        if (kind == 0) w.Short(distance, 4);
        if (kind == 1) w.Near(distance, 5);
        if (kind == 2) w.Far(distance, 6);
        for (int i = 0; i < 50; ++i) w.Run(block);
        cases.push_back({w.Payload(std::uint32_t(before + 10 + 50 * 36)), "too far back"});
    }
    for (const auto& [payload, name] : cases) {
        if (name == std::string("too far back")) {
            EXPECT_EQ(ReferenceDecode(payload).fault, Fault::BeforeStart);
        }
        ASSERT_TRUE(SameAsReference(payload)) << name;
    }
}

TEST(UnpackPayload, DamagedStreamsDecodeAsTheReference)
{
    // Every damaged payload either decodes to exactly what the reference
    // decoder gives, or raises the refusal it names, after the same writes;
    // none may crash or touch memory outside the buffers (run the tests
    // under a sanitizer to see the latter).
    const Bytes good = ItemWriter().Run("The quick brown fox jumps").Far(20, 30).Short(5, 4)
                           .Near(40, 12).Literals("over the lazy dog").Far(50, 1024).Payload(1126);
    std::mt19937 random(12345);
    for (int round = 0; round < 20000; ++round) {
        Bytes damaged = good;
        const int flips = 1 + int(random() % 4);
        for (int i = 0; i < flips; ++i) damaged[random() % damaged.size()] = std::uint8_t(random());
        if (round % 7 == 0) damaged.resize(random() % damaged.size());
        // Keep the declared lengths small so that a damaged header costs no memory.
        if (damaged.size() >= 12) {
            damaged[7] = damaged[6] = damaged[5] = 0;
            damaged[11] &= 0x7F;
        }
        ASSERT_TRUE(SameAsReference(damaged)) << "round " << round;
    }
}

//--- Matches in whole groups
//
// With plenty of stream behind them, groups of items are decoded a group at
// a time: matches of up to 32 bytes that reach at least as far back as they
// are long share one copy, the others take the long copy, and groups within
// reach of the window's start or of the flush point are checked item by
// item. Each payload below lands its matches there and must decode exactly
// as the plain decoder does.

// Bytes that repeat nowhere near themselves: no accidental match hides a
// copy from the wrong place.
std::string Varied(std::size_t count, std::uint32_t seed)
{
    std::string text;
    std::uint32_t x = seed;
    for (std::size_t i = 0; i < count; ++i) {
        x = x * 1103515245u + 12345u;
        text.push_back(char(x >> 24));
    }
    return text;
}

// `history` bytes as literal runs, then one match of `distance` for every
// length in `lengths`, each behind a literal so that the matches fall on
// every place of their groups, then enough runs that the stream outlasts
// the last of them by many groups.
Bytes MatchesAfter(std::size_t history, payload::ItemKind kind, int distance, const std::vector<int>& lengths)
{
    ItemWriter w;
    const std::string start = Varied(history, std::uint32_t(distance));
    std::size_t produced = 0;
    for (; produced + 40 <= history; produced += 40) w.Run(start.substr(produced, 40));
    for (; produced < history; ++produced) w.Literal(std::uint8_t(start[produced]));
    const std::string between = Varied(lengths.size(), 7);
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        if (kind == payload::ItemKind::Short) w.Short(distance, lengths[i]);
        if (kind == payload::ItemKind::Near) w.Near(distance, lengths[i]);
        if (kind == payload::ItemKind::Far) w.Far(distance, lengths[i]);
        w.Literal(std::uint8_t(between[i]));
        produced += std::size_t(lengths[i]) + 1;
    }
    const std::string tail = Varied(40, 9);
    for (int i = 0; i < 40; ++i, produced += 40) w.Run(tail);
    return w.Payload(std::uint32_t(produced));
}

std::vector<int> Lengths(int first, int last, std::vector<int> more = {})
{
    for (int n = first; n <= last; ++n) more.push_back(n);
    return more;
}

TEST(UnpackPayload, MatchesInWholeGroupsDecodeAsTheReference)
{
    using Kind = payload::ItemKind;
    const std::vector<int> farLengths = Lengths(3, 40, {64, 255, 256, 1024, 4096});
    std::vector<std::pair<Kind, int>> near;  // kind and distance; every length of the kind
    for (int d = 1; d <= 40; ++d) {
        near.push_back({Kind::Near, d});
        near.push_back({Kind::Far, d});
        if (d <= 32) near.push_back({Kind::Short, d});
    }
    auto lengthsOf = [&](Kind kind) {
        return kind == Kind::Short ? Lengths(2, 4) : kind == Kind::Near ? Lengths(3, 18) : farLengths;
    };
    // Near the window's start (checked) and past its first 16384 bytes.
    for (std::size_t history : {std::size_t(40), std::size_t(16400)}) {
        for (const auto& [kind, distance] : near)
            ASSERT_TRUE(SameAsReference(MatchesAfter(history, kind, distance, lengthsOf(kind))))
                << "history " << history << " kind " << int(kind) << " distance " << distance;
    }
    for (int distance : {1000, 1024})
        ASSERT_TRUE(SameAsReference(MatchesAfter(16400, Kind::Near, distance, lengthsOf(Kind::Near)))) << distance;
    for (int distance : {1000, 16383, 16384})
        ASSERT_TRUE(SameAsReference(MatchesAfter(16400, Kind::Far, distance, farLengths))) << distance;
}

TEST(UnpackPayload, LongFarMatchesAtTheFlushPointAndTheEnd)
{
    // A far match of 1024 or 4096 that starts a few bytes before the window
    // holds 2 MiB, or that is the last item the declared length asks for and
    // runs past it: the window has room for all of it and flushes right
    // behind it, and nothing after it is decoded, though far matches of 4096
    // fill its group and more stream follows. Each on every place of its
    // group, behind 0 to 7 literals.
    const struct {
        std::uint32_t before;  // bytes short of 2 MiB where the match starts
        int distance;
        int length;
        bool last;  // the declared length ends 1 byte into the match
    } rows[] = {
        {1, 1, 4096, false},  {1, 3, 4096, false},    {17, 16, 4096, false}, {4095, 40, 4096, false},
        {1, 2, 1024, false},  {1023, 33, 1024, false}, {1, 16384, 4096, false}, {1, 1, 4096, true},
        {1, 7, 4096, true},   {20000, 16, 1024, true},
    };
    const std::string seed = Varied(16384, 3);
    for (const auto& row : rows) {
        for (std::uint32_t place = 0; place < 8; ++place) {
            ItemWriter w;
            for (std::size_t i = 0; i < seed.size(); i += 32) w.Run(seed.substr(i, 32));
            w.Literals(std::string(place, 'p'));
            // Far matches of 4096 lead up to it: its group starts up to 28 KiB before.
            Repeat(w, 16384, (2u << 20) - row.before - 16384 - place - 8 * 4096);
            for (int i = 0; i < 8; ++i) w.Far(16384, 4096);
            w.Far(row.distance, row.length);
            for (int i = 0; i < 7; ++i) w.Far(5, 4096);
            for (int i = 0; i < 12; ++i) w.Run(seed.substr(0, 40));
            const std::uint32_t total =
                (2u << 20) - row.before + (row.last ? 1 : std::uint32_t(row.length) + 7 * 4096 + 12 * 40);
            ASSERT_TRUE(SameAsReference(w.Payload(total)))
                << row.before << " " << row.distance << " " << row.length << " place " << place;
        }
    }
}

}  // namespace
