// PackPayload: the levels, each a parser over a match finder, and the
// header around the items they write.
#include "payload/pack/Pack.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>

#include "payload/PayloadFormat.h"
#include "payload/pack/ChainFinder.h"
#include "payload/pack/CompleteFinder.h"
#include "payload/pack/GreedyParser.h"
#include "payload/pack/ItemWriter.h"
#include "payload/pack/OptimalParser.h"
#include "payload/pack/ThreadedFinder.h"
#include "payload/pack/TreeFinder.h"

using namespace payload;

namespace {

using Parser = PackOptions::Parser;

// Greedy and lazy levels search hash chains; the optimal levels search
// binary trees, which find the longest repeats at a steady cost, -6 to -8
// within limits, -9 all of them. On 32-bit Windows programs of 3 MB, -1
// and -2 take about a tenth of a second, the lazy levels a fifth, the
// optimal ones from two thirds of a second (-6) to about one (-8, -9).
// -9 alone searches on several threads when asked (ThreadedFinder.h):
// about 0.4 s on four.
constexpr auto kChain = PackOptions::Finder::Chain;
constexpr auto kTree = PackOptions::Finder::Tree;
constexpr auto kComplete = PackOptions::Finder::Complete;
constexpr PackOptions kLevels[kPackLevelMax] = {
    {Parser::Greedy, 4, 32, kChain},    {Parser::Greedy, 16, 64, kChain},   {Parser::Lazy, 16, 128, kChain},
    {Parser::Lazy, 64, 128, kChain},    {Parser::Lazy, 256, 256, kChain},   {Parser::Optimal, 8, 32, kTree},
    {Parser::Optimal, 32, 128, kTree},  {Parser::Optimal, 128, 256, kTree}, {Parser::Optimal, 1, kItemOutputMax, kComplete},
};

}  // namespace

int PackThreadsDefault()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return int(std::clamp(cores, 1u, 4u));
}

TError PackLevelOptions(int level, PackOptions& options)
{
    if (level < kPackLevelMin || level > kPackLevelMax) return TError(TErrorKind::PackBadLevel, std::to_string(level));
    options = kLevels[level - 1];
    return TError();
}

TError PackPayload(std::span<const std::uint8_t> data, int level, std::vector<std::uint8_t>& payload)
{
    payload.clear();
    PackOptions options;
    YB_RETURN_IF_FAILED(PackLevelOptions(level, options));
    return PackPayload(data, options, payload);
}

TError PackPayload(std::span<const std::uint8_t> data, const PackOptions& options, std::vector<std::uint8_t>& payload)
{
    payload.clear();
    if (data.size() >= kPackInputLimit) return TErrorKind::PackInputTooLarge;
    PackOptions settings = options;
    settings.searchDepth = std::max(settings.searchDepth, 1);
    settings.niceLength = std::clamp(settings.niceLength, kFarLengthMin, kItemOutputMax);

    std::vector<std::uint8_t> out(kHeaderSize);
    out.reserve(kHeaderSize + data.size() + data.size() / 32 + 16);
    ItemWriter writer(out);
    const bool tree = settings.finder == kTree;
    const bool complete = settings.finder == kComplete;
    switch (settings.parser) {
    case Parser::Greedy:
    case Parser::Lazy:
        if (complete) ParseGreedy<CompleteFinder>(data, settings, settings.parser == Parser::Lazy, writer);
        else if (tree) ParseGreedy<TreeFinder>(data, settings, settings.parser == Parser::Lazy, writer);
        else ParseGreedy<ChainFinder>(data, settings, settings.parser == Parser::Lazy, writer);
        break;
    case Parser::Optimal:
        if (complete && settings.threads > 1) OptimalParser<ThreadedFinder>(data, settings, false, writer).Run();
        else if (complete) OptimalParser<CompleteFinder>(data, settings, false, writer).Run();
        else if (tree) OptimalParser<TreeFinder>(data, settings, true, writer).Run();
        else OptimalParser<ChainFinder>(data, settings, true, writer).Run();
        break;
    }

    const std::size_t packed = out.size() - kHeaderSize;
    if (packed >= kPackInputLimit) return TErrorKind::PackInputTooLarge;
    std::uint8_t header[kHeaderSize];
    WriteHeader(MakeHeader(std::uint32_t(packed), std::uint32_t(data.size())), header);
    std::memcpy(out.data(), header, kHeaderSize);
    payload = std::move(out);
    return TError();
}
