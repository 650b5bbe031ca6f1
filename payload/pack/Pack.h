// The packer: turns bytes into a packed payload that UnpackPayload restores.
// Host side only; the updater never packs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/Error.h"

// -1 and -2 pack greedily, -3 to -5 lazily, -6 to -9 by an optimal parse
// (the fewest bytes for the repeats found). -9 finds every repeat, so its
// payload is the smallest the format allows. The default packs a 3 MB
// program in about a second, -9 in about the same on one thread and in
// under half of that on four (PackOptions::threads), with the same bytes.
inline constexpr int kPackLevelMin = 1;
inline constexpr int kPackLevelMax = 9;
inline constexpr int kPackLevelDefault = 8;

// Inputs of this many bytes or more do not fit the header's signed lengths.
inline constexpr std::size_t kPackInputLimit = std::size_t(1) << 31;

// How the packer searches, for callers that tune it beyond the levels.
struct PackOptions {
    // Greedy takes the best item at each position; Lazy first looks one byte
    // ahead; Optimal finds the cheapest sequence of items for the repeats
    // found at every position.
    enum class Parser { Greedy, Lazy, Optimal };
    // Hash chains (fast when repeats are rare), binary trees (steady cost on
    // very repetitive data), or binary trees walked to the end, which find
    // every repeat and ignore searchDepth and niceLength: with the optimal
    // parser, the smallest payload the format allows.
    enum class Finder { Chain, Tree, Complete };
    Parser parser = Parser::Optimal;
    int searchDepth = 64;  // match candidates looked at per position; below 1 counts as 1
    int niceLength = 256;  // a repeat this long is taken without looking further; kept in 3..4096
    Finder finder = Finder::Tree;
    // Threads that search at once with Finder::Complete under the optimal
    // parser (-9), the parse itself one of them; the payload is the same
    // whatever the count. Other finders use one. Below 1 counts as 1.
    int threads = 1;
    // Told how far the parse has come, `done` of the input's `total` bytes,
    // at most four times a second (PackProgress.h); never when null. For a
    // progress display: the payload is the same with or without it.
    void (*progress)(std::size_t done, std::size_t total, void* context) = nullptr;
    void* progressContext = nullptr;
};

// The thread count ybpack uses unless told: the machine's cores, at most 4.
int PackThreadsDefault();

// The options behind `level` into `options`; PackBadLevel (the level as
// its detail) for a level out of range, `options` untouched.
TError PackLevelOptions(int level, PackOptions& options);

// Puts the whole payload, header included, for `data` at `level`
// (kPackLevelMin..kPackLevelMax; higher packs smaller and slower). The header
// carries magic "YB", format bytes 0x83 0x03 and a reserved word of 0. The
// items end exactly on the unpacked length and the stream is exactly as long
// as they need; an empty input gives an empty stream. Every level's output
// decodes to `data` byte for byte.
//
// into `payload`. Returns PackBadLevel for a level out of range and
// PackInputTooLarge for an input of kPackInputLimit bytes or more (or one
// whose stream would be), `payload` then empty; the standard library's
// std::bad_alloc when memory runs out (the host tools report it).
TError PackPayload(std::span<const std::uint8_t> data, int level, std::vector<std::uint8_t>& payload);
TError PackPayload(std::span<const std::uint8_t> data, const PackOptions& options, std::vector<std::uint8_t>& payload);
