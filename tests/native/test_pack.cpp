// The packer: round trips at every level over made-up inputs, its output
// pinned by digest, the payload's promises checked by the reference
// decoder, the best level against the exhaustive minimum, and its refusals.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "MinimumSize.h"
#include "Pack.h"
#include "Packed.h"
#include "PayloadFormat.h"
#include "PrintError.h"
#include "ReferenceDecoder.h"
#include "Sha256.h"
#include "ThreadedFinder.h"
#include "Unpack.h"

namespace {

using testsupport::LevelOptions;
using testsupport::Packed;

using Bytes = std::vector<std::uint8_t>;

std::uint32_t Le32(const Bytes& b, std::size_t at)
{
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

//--- Inputs the tests make themselves

Bytes Text(std::size_t size, std::uint32_t seed)
{
    static const char* const words[] = {"the", "update", "game", "file", "of", "and", "window", "a",
                                        "payload", "to", "is", "directory", "registry", "start"};
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < size) {
        const std::string w = words[rng() % std::size(words)];
        out.insert(out.end(), w.begin(), w.end());
        out.push_back(rng() % 11 == 0 ? '\n' : rng() % 7 == 0 ? ',' : ' ');
    }
    out.resize(size);
    return out;
}

// Machine-code-like bytes: a few instruction shapes with varying operands,
// some strings and stretches of zero padding.
Bytes ProgramLike(std::size_t size, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes out;
    auto put = [&](std::initializer_list<int> bytes) {
        for (int b : bytes) out.push_back(std::uint8_t(b));
    };
    while (out.size() < size) {
        switch (rng() % 10) {
        case 0: put({0x55, 0x8B, 0xEC, 0x83, 0xEC, int(4 * (rng() % 16))}); break;
        case 1: put({0x8B, 0x45, int(0x100 - 4 * (1 + rng() % 8))}); break;
        case 2: put({0xE8, int(rng() & 0xFF), int(rng() & 0xFF), 0x00, 0x00}); break;
        case 3: put({0xFF, 0x15, int(0x10 + 4 * (rng() % 12)), 0x20, 0x40, 0x00}); break;
        case 4: put({0x85, 0xC0, 0x74, int(rng() % 64)}); break;
        case 5: put({0x5F, 0x5E, 0x5B, 0x8B, 0xE5, 0x5D, 0xC3, 0xCC, 0xCC}); break;
        case 6: {
            const std::string s = "Cannot open file %s (" + std::to_string(rng() % 100) + ")";
            out.insert(out.end(), s.begin(), s.end());
            out.push_back(0);
            break;
        }
        case 7: out.insert(out.end(), std::size_t(rng() % 300), 0); break;
        default: out.push_back(std::uint8_t(rng())); break;
        }
    }
    out.resize(size);
    return out;
}

Bytes Random(std::size_t size, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes out(size);
    for (auto& b : out) b = std::uint8_t(rng());
    return out;
}

// Long runs: one byte, two-byte and three-byte periods, lengths around the
// special far lengths 1024 and 4096 and past them.
Bytes Runs()
{
    Bytes out;
    for (std::size_t n : {1u, 2u, 3u, 1023u, 1024u, 1025u, 4095u, 4096u, 4097u, 9000u}) {
        out.insert(out.end(), n, std::uint8_t(n));
        for (std::size_t i = 0; i < n; ++i) out.push_back(i % 2 ? 0xAB : 0xCD);
        for (std::size_t i = 0; i < n; ++i) out.push_back(std::uint8_t("xyz"[i % 3]));
    }
    return out;
}

// A random block repeated at exactly the largest distance and one past it.
Bytes RepeatsAtWindowEdge()
{
    Bytes block = Random(300, 7);
    Bytes out = block;
    Bytes filler = Random(payload::kFarDistanceMax - 300, 8);
    out.insert(out.end(), filler.begin(), filler.end());
    out.insert(out.end(), block.begin(), block.end());  // distance 16384
    filler = Random(payload::kFarDistanceMax + 1 - 300, 9);
    out.insert(out.end(), filler.begin(), filler.end());
    out.insert(out.end(), block.begin(), block.end());  // distance 16385
    return out;
}

//--- Checks

struct Decoded {
    Bytes bytes;
    UnpackReport report;
};

Decoded Decode(const Bytes& payload)
{
    TBytesReadStream source(payload);
    TBytesWriteStream target;
    Decoded d;
    EXPECT_FALSE(UnpackPayload(source, target, &d.report));
    d.bytes = target.TakeBytes();
    return d;
}

using testing_support::ItemCounts;

// What the decoder lets pass but the packer must not write, seen by the
// reference decoder: every match reaches only produced bytes, the items end
// exactly on the unpacked length, the stream ends right after the last item,
// and the unused flag bits of the last group are 0.
::testing::AssertionResult WellFormed(const Bytes& payload, ItemCounts* counts = nullptr)
{
    if (payload.size() < payload::kHeaderSize) return ::testing::AssertionFailure() << "no header";
    const std::size_t packed = Le32(payload, payload::kPackedLengthOffset);
    const std::size_t unpacked = Le32(payload, payload::kUnpackedLengthOffset);
    if (payload.size() != payload::kHeaderSize + packed)
        return ::testing::AssertionFailure() << "packed length " << packed << " for " << payload.size() << " bytes";
    const testing_support::ReferenceOutcome o = testing_support::ReferenceDecode(payload);
    auto fault = [&](const char* what) {
        return ::testing::AssertionFailure() << what << " (stream byte " << o.consumed << ", output "
                                             << o.bytes.size() << ")";
    };
    if (o.fault != testing_support::Fault::None)
        return ::testing::AssertionFailure() << "the stream does not decode: " << o.fault;
    if (o.bytes.size() != unpacked) return fault("items end past the unpacked length");
    if (std::size_t(o.consumed) != packed) return fault("stream bytes after the last item");
    if (o.unusedFlagBits != 0) return fault("unused flag bits are not 0");
    if (counts) *counts = o.counts;
    return ::testing::AssertionSuccess();
}

void ExpectRoundTrip(const Bytes& data, const PackOptions& options, const std::string& what)
{
    SCOPED_TRACE(what);
    const Bytes payload = Packed(data, options);
    ASSERT_TRUE(WellFormed(payload));
    const Decoded d = Decode(payload);
    EXPECT_TRUE(d.report.ConsumedExactly());
    EXPECT_TRUE(d.report.ProducedExactly());
    ASSERT_EQ(d.bytes.size(), data.size());
    EXPECT_TRUE(d.bytes == data);
}

//--- Round trips over a table of inputs, at the level extremes and the default

struct Case {
    const char* name;
    Bytes (*make)();
};

const Case kCases[] = {
    {"empty", [] { return Bytes(); }},
    {"one_byte", [] { return Bytes{0x42}; }},
    {"two_equal_bytes", [] { return Bytes{7, 7}; }},
    {"abcabca", [] { return Bytes{'a', 'b', 'c', 'a', 'b', 'c', 'a'}; }},
    {"eight_literals", [] { return Random(8, 3); }},
    {"text", [] { return Text(150000, 1); }},
    {"program_like", [] { return ProgramLike(300000, 2); }},
    {"runs", [] { return Runs(); }},
    {"random", [] { return Random(100000, 4); }},
    {"window_edge", [] { return RepeatsAtWindowEdge(); }},
    {"zeros_2MiB_plus_1", [] { return Bytes((2u << 20) + 1, 0); }},
    {"program_like_2MiB_minus_1", [] { return ProgramLike((2u << 20) - 1, 5); }},
    {"random_2MiB", [] { return Random(2u << 20, 6); }},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class PackRoundTrip : public ::testing::TestWithParam<std::tuple<Case, int>> {};

TEST_P(PackRoundTrip, DecodesToTheInput)
{
    const auto& [c, level] = GetParam();
    ExpectRoundTrip(c.make(), LevelOptions(level), c.name);
}

INSTANTIATE_TEST_SUITE_P(Levels, PackRoundTrip,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(kPackLevelMin, kPackLevelDefault, kPackLevelMax)),
                         [](const auto& p) {
                             return std::string(std::get<0>(p.param).name) + "_level" +
                                    std::to_string(std::get<1>(p.param));
                         });

TEST(Pack, EveryLevelAndExtremeOptionsRoundTrip)
{
    Bytes data = ProgramLike(120000, 11);
    const Bytes text = Text(60000, 12);
    const Bytes runs = Runs();
    data.insert(data.end(), text.begin(), text.end());
    data.insert(data.end(), runs.begin(), runs.end());
    for (int level = kPackLevelMin; level <= kPackLevelMax; ++level)
        ExpectRoundTrip(data, LevelOptions(level), "level " + std::to_string(level));
    using P = PackOptions::Parser;
    using F = PackOptions::Finder;
    for (P parser : {P::Greedy, P::Lazy, P::Optimal}) {
        for (F finder : {F::Chain, F::Tree}) {
            for (auto [depth, nice] : {std::pair{1, 3}, std::pair{1, 4096}, std::pair{100000, 3}, std::pair{3, 40}}) {
                ExpectRoundTrip(data, PackOptions{parser, depth, nice, finder},
                                "parser " + std::to_string(int(parser)) + " finder " + std::to_string(int(finder)) +
                                    " depth " + std::to_string(depth) + " nice " + std::to_string(nice));
            }
        }
    }
}

TEST(Pack, ManySmallMixedInputsRoundTrip)
{
    // Short inputs put group ends, run lengths and match lengths at every
    // offset from the end of the data.
    std::mt19937 rng(99);
    for (int round = 0; round < 300; ++round) {
        Bytes data;
        const std::size_t size = rng() % 600;
        while (data.size() < size) {
            const std::size_t n = 1 + rng() % 50;
            switch (rng() % 4) {
            case 0: data.insert(data.end(), n, std::uint8_t(rng() % 3)); break;
            case 1:
                for (std::size_t i = 0; i < n; ++i) data.push_back(std::uint8_t(rng()));
                break;
            default:
                if (data.empty()) break;
                for (std::size_t i = 0, from = rng() % data.size(); i < n; ++i) data.push_back(data[from + i]);
                break;
            }
        }
        data.resize(size);
        for (int level : {kPackLevelMin, 4, kPackLevelMax})
            ExpectRoundTrip(data, LevelOptions(level),
                            "round " + std::to_string(round) + " level " + std::to_string(level));
        if (HasFailure()) return;
    }
}

//--- Format details

TEST(Pack, HeaderFields)
{
    const Bytes data = Text(5000, 3);
    const Bytes payload = Packed(data, kPackLevelDefault);
    ASSERT_GE(payload.size(), payload::kHeaderSize);
    EXPECT_EQ(payload[0], 'Y');
    EXPECT_EQ(payload[1], 'B');
    EXPECT_EQ(payload[2], 0x83);
    EXPECT_EQ(payload[3], 0x03);
    EXPECT_EQ(Le32(payload, 4), payload.size() - payload::kHeaderSize);
    EXPECT_EQ(Le32(payload, 8), data.size());
    EXPECT_EQ(Le32(payload, 12), 0u);
}

TEST(Pack, EmptyInputIsAHeaderAlone)
{
    for (int level : {kPackLevelMin, kPackLevelMax}) {
        const Bytes payload = Packed({}, level);
        EXPECT_EQ(payload, (Bytes{0x59, 0x42, 0x83, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
        EXPECT_TRUE(Decode(payload).report.ConsumedExactly());
    }
}

TEST(Pack, BestLevelFindsTheCheapestItems)
{
    // The decoder's worked example is also the cheapest coding of "abcabca":
    // three literals and one short match.
    const Bytes data{'a', 'b', 'c', 'a', 'b', 'c', 'a'};
    EXPECT_EQ(Packed(data, kPackLevelMax),
              (Bytes{0x59, 0x42, 0x83, 0x03, 5, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0x10, 'a', 'b', 'c', 0x0A}));
}

// Runs of one byte of many lengths (the finder keeps long ones apart),
// some followed by the same bytes, between program-like stretches.
Bytes RunsAmongCode()
{
    std::mt19937 rng(55);
    Bytes out = ProgramLike(3000, 56);
    const Bytes tail = ProgramLike(40, 57);
    for (int i = 0; i < 60; ++i) {
        const std::size_t length = i % 3 == 0 ? 10 + rng() % 30 : 19 + rng() % 5000;
        out.insert(out.end(), length, std::uint8_t(i % 4 == 0 ? 0xCC : 0));
        if (i % 2) out.insert(out.end(), tail.begin(), tail.end());
        const Bytes code = ProgramLike(200 + rng() % 800, std::uint32_t(i));
        out.insert(out.end(), code.begin(), code.end());
    }
    return out;
}

TEST(Pack, BestLevelReachesTheFormatsMinimum)
{
    // -9 against the exhaustive reference parse: not a byte more.
    std::vector<std::pair<std::string, Bytes>> inputs = {
        {"text", Text(60000, 61)},
        {"program_like", ProgramLike(80000, 62)},
        {"runs", Runs()},
        {"runs_among_code", RunsAmongCode()},
        {"random", Random(20000, 63)},
        {"window_edge", RepeatsAtWindowEdge()},
        {"period_3", Bytes()},
    };
    for (int i = 0; i < 30000; ++i) inputs.back().second.push_back(std::uint8_t("abc"[i % 3]));
    if (const char* dir = std::getenv("YB_CORPUS_DIR")) {
        for (const char* name : {"calgary/obj1", "calgary/obj2", "calgary/progc", "canterbury/fields.c", "canterbury/sum"}) {
            std::ifstream in(std::filesystem::path(dir) / name, std::ios::binary);
            if (in) inputs.push_back({name, Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>())});
        }
    }
    for (const auto& [name, data] : inputs)
        EXPECT_EQ(Packed(data, kPackLevelMax).size(), minimum::MinimumPayloadSize(data)) << name;
}

TEST(Pack, LongRunsUseTheLongFarMatches)
{
    const Bytes zeros(1u << 20, 0);
    ItemCounts counts;
    const Bytes payload = Packed(zeros, kPackLevelMax);
    ASSERT_TRUE(WellFormed(payload, &counts));
    // One literal, then 1048575 = 255 * 4096 + 3 * 1024 + 3 * 256 + 255 bytes
    // of distance-1 matches: 262 of them, no fewer.
    EXPECT_EQ(counts.literals, 1u);
    EXPECT_EQ(counts.fars, 262u);
    EXPECT_EQ(counts.runs + counts.shorts + counts.nears, 0u);
}

TEST(Pack, IncompressibleDataGrowsOnlyByTheRunOverhead)
{
    const Bytes data = Random(400000, 21);
    for (int level : {kPackLevelMin, kPackLevelMax}) {
        ItemCounts counts;
        const Bytes payload = Packed(data, level);
        ASSERT_TRUE(WellFormed(payload, &counts));
        EXPECT_GT(counts.runs, 0u);
        // Runs of 40 cost 41 bytes and a flag bit: about 2.8 % over the input.
        EXPECT_LT(payload.size(), data.size() + data.size() * 3 / 100 + 64) << "level " << level;
    }
}

TEST(Pack, HigherLevelsPackSmaller)
{
    for (const Bytes& data : {ProgramLike(400000, 31), Text(400000, 32)}) {
        const std::size_t fast = Packed(data, kPackLevelMin).size();
        const std::size_t normal = Packed(data, kPackLevelDefault).size();
        const std::size_t best = Packed(data, kPackLevelMax).size();
        EXPECT_LE(normal, fast);
        EXPECT_LE(best, normal);
        EXPECT_LT(best, data.size() / 2);
    }
}

TEST(Pack, Deterministic)
{
    const Bytes data = ProgramLike(200000, 41);
    EXPECT_EQ(Packed(data, kPackLevelDefault), Packed(data, kPackLevelDefault));
}

TEST(Pack, OutputsStayTheSame)
{
    // Digests of the payloads of three inputs at every level and of a few
    // parser and finder pairings no level uses: a change in how the packer
    // searches or parses shows here first, even when it still round-trips.
    const Bytes mixed = [] {
        Bytes data = ProgramLike(70000, 71);
        const Bytes text = Text(40000, 72), runs = Runs();
        data.insert(data.end(), text.begin(), text.end());
        data.insert(data.end(), runs.begin(), runs.end());
        return data;
    }();
    const Bytes edge = RepeatsAtWindowEdge();
    const Bytes big = ProgramLike((1u << 20) + 70000, 73);  // past one commit of the optimal parse
    std::string digests;
    for (int level = kPackLevelMin; level <= kPackLevelMax; ++level)
        for (const Bytes* data : {&mixed, &edge, &big})
            digests += ToHex(Sha256::Of(Packed(*data, level))).substr(0, 16) + " ";
    using P = PackOptions::Parser;
    using F = PackOptions::Finder;
    for (const PackOptions& options : {PackOptions{P::Greedy, 32, 64, F::Tree}, PackOptions{P::Lazy, 8, 4096, F::Complete},
                                       PackOptions{P::Optimal, 64, 256, F::Chain}, PackOptions{P::Greedy, 1, 3, F::Complete}})
        digests += ToHex(Sha256::Of(Packed(mixed, options))).substr(0, 16) + " ";
    const char* const expected =
        "321753327c973d8c 4830c1c50485e6fa 4607b6ffd5d9a39d "  // level 1
        "8fe6481dea9df325 4830c1c50485e6fa 1c5980c431e6c799 "  // level 2
        "52e08256e24c8eb9 4830c1c50485e6fa 7c1bdfd2ad8d46a8 "  // level 3
        "d746f00a4e601d8d 4830c1c50485e6fa 208d50a8b56291e1 "  // level 4
        "6ce4d99b0520acd9 4830c1c50485e6fa 89d3a69d92ec6a5a "  // level 5
        "5c5bf2ae4061c995 396d9f0155bcd7ff 876c31acc00a2bac "  // level 6
        "7d27abd9096a5089 396d9f0155bcd7ff 0f49e63bc0046b8a "  // level 7
        "c95e31995f31f697 396d9f0155bcd7ff f7c514a13c7856f1 "  // level 8
        "0e9c6116d448a404 396d9f0155bcd7ff 067908630a082d5c "  // level 9
        "dcd648b2d6b17ab7 714ba95cc2c48569 75e75f0690874896 2549f8df078e136b ";  // the pairings
    EXPECT_EQ(digests, expected);
}

// A little over 1 MiB: all the threaded finder's small blocks and one of
// its large ones, with what a block must learn from the window before it:
// a run over a boundary and one ending on one, with a run of the same
// value before it; a repeat from the previous block at the largest
// distance, and one just out of reach.
Bytes AcrossBlocks()
{
    const std::size_t block = payload::ThreadedFinder::kBlock;
    auto append = [](Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); };
    Bytes out = ProgramLike(block - 3000, 81);
    out.insert(out.end(), 6000, 0);
    const Bytes far = Random(400, 82);
    append(out, Text(2 * block - payload::kFarDistanceMax - out.size(), 83));
    append(out, far);
    append(out, ProgramLike(payload::kFarDistanceMax - far.size(), 84));
    append(out, far);  // distance 16384, over the boundary
    append(out, Text(payload::kFarDistanceMax + 1 - far.size(), 85));
    append(out, far);  // distance 16385
    out.insert(out.end(), 5000, 0xCC);
    append(out, ProgramLike(3 * block - 7000 - out.size(), 86));
    out.insert(out.end(), 7000, 0xCC);  // ends on the boundary
    append(out, RunsAmongCode());
    append(out, ProgramLike(4 * block + 20000 - out.size(), 87));
    return out;
}

TEST(Pack, BestLevelIsTheSameOnAnyNumberOfThreads)
{
    const std::size_t block = payload::ThreadedFinder::kBlock;
    const std::vector<std::pair<std::string, Bytes>> inputs = {
        {"across_blocks", AcrossBlocks()},
        {"zeros", Bytes(2 * block + 1, 0)},
        {"within_one_block", ProgramLike(50000, 88)},
        {"one_byte", Bytes{7}},
        {"empty", Bytes()},
    };
    for (const auto& [name, data] : inputs) {
        PackOptions options = LevelOptions(kPackLevelMax);
        const Bytes alone = Packed(data, options);
        for (int threads : {2, 3, 4, 9}) {
            options.threads = threads;
            EXPECT_EQ(Packed(data, options), alone) << name << " on " << threads << " threads";
        }
    }
    ExpectRoundTrip(inputs[0].second, LevelOptions(kPackLevelMax), "across_blocks");
}

//--- The progress hook

// Every parser tells its hook how far it has come, in order and within the
// input, and the payload is the one packed without a hook. Calls come at
// most four times a second, so only a parse that took longer than that is
// held to have made one.
TEST(Pack, ProgressHookSeesTheParseAndChangesNothing)
{
    struct Seen {
        std::vector<std::size_t> done;
        std::size_t total = 0;
        bool inOrder = true;
    };
    const auto hook = [](std::size_t done, std::size_t total, void* context) {
        auto& seen = *static_cast<Seen*>(context);
        if (!seen.done.empty() && done < seen.done.back()) seen.inOrder = false;
        seen.done.push_back(done);
        seen.total = total;
    };
    const Bytes data = ProgramLike(3000000, 51);
    for (int level : {1, 4, 7, 9}) {
        PackOptions options = LevelOptions(level);
        options.threads = level == 9 ? 2 : 1;
        const Bytes without = Packed(data, options);
        Seen seen;
        options.progress = hook;
        options.progressContext = &seen;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(Packed(data, options), without) << "level " << level;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_TRUE(seen.inOrder) << "level " << level;
        for (std::size_t done : seen.done) EXPECT_LE(done, data.size()) << "level " << level;
        if (!seen.done.empty()) {
            EXPECT_EQ(seen.total, data.size()) << "level " << level;
        } else if (seconds > 0.35) {
            ADD_FAILURE() << "no progress at level " << level << " in " << seconds << " s";
        }
    }
}

//--- Refusals

TEST(Pack, RefusesLevelsOutOfRange)
{
    const Bytes data = Text(10, 1);
    for (int level : {kPackLevelMin - 1, kPackLevelMax + 1}) {
        Bytes payload{1, 2, 3};
        const TError error = PackPayload(data, level, payload);
        EXPECT_EQ(error.Kind(), TErrorKind::PackBadLevel) << level;
        EXPECT_EQ(error.Detail(), std::to_string(level));
        EXPECT_TRUE(payload.empty());
    }
}

TEST(Pack, RefusesInputsOf2GiBOrMore)
{
    // Address space only: the pages are never touched when the size is refused.
    void* p = ::mmap(nullptr, kPackInputLimit, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) GTEST_SKIP() << "no 2 GiB of address space";
    const std::span<const std::uint8_t> huge(static_cast<const std::uint8_t*>(p), kPackInputLimit);
    Bytes payload;
    EXPECT_EQ(PackPayload(huge, kPackLevelMin, payload).Kind(), TErrorKind::PackInputTooLarge);
    EXPECT_TRUE(payload.empty());
    ::munmap(p, kPackInputLimit);
}

//--- The Canterbury and Calgary corpora, when present

TEST(Pack, CorpusRoundTrips)
{
    const char* dir = std::getenv("YB_CORPUS_DIR");
    if (!dir || !std::filesystem::is_directory(dir)) GTEST_SKIP() << "YB_CORPUS_DIR is not a folder";
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (int level : {kPackLevelMin, kPackLevelMax})
            ExpectRoundTrip(data, LevelOptions(level), entry.path().string() + " level " + std::to_string(level));
        ++files;
    }
    EXPECT_GT(files, 0);
}

}  // namespace
