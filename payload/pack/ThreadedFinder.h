// The best level's match finder spread over threads: blocks of the input
// searched ahead of the parse, each by a CompleteFinder of its own.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "payload/pack/Pack.h"
#include "payload/pack/Repeats.h"

namespace payload {

// What CompleteFinder reports at a position depends only on the window
// before it and the longest item after it: the nearest repeat of each
// length within 16384 bytes. So the input is cut into blocks, and a
// worker finds every block's repeats with a finder of its own, first
// shown the 16384 positions before the block; its answers are those of
// one finder run over the whole input, whatever the number of threads.
//
// The parse, on the calling thread, asks for the positions in order, as
// it would ask one CompleteFinder; the workers stay at most a few blocks
// ahead of it (two blocks a worker), which bounds the memory at 2 MiB for
// each block in flight.
class ThreadedFinder {
public:
    // The positions a worker takes at a time: 256 KiB, and in the first MiB
    // 64 KiB (after a first block of 32 KiB), so that the parse starts soon
    // and small inputs spread over the workers too. Each block costs 16 KiB
    // of positions shown to its finder beforehand.
    static constexpr std::size_t kBlock = std::size_t(1) << 18;
    static constexpr std::size_t kSmallBlock = std::size_t(1) << 16;
    static constexpr std::size_t kSmallBlocksEnd = std::size_t(1) << 20;
    // Where block `block` starts.
    static constexpr std::size_t BlockStart(std::size_t block)
    {
        if (block == 0) return 0;
        if (block == 1) return kSmallBlock / 2;
        const std::size_t small = kSmallBlocksEnd / kSmallBlock + 1;  // the block that starts at 1 MiB
        if (block <= small) return kSmallBlock * (block - 1);
        return kSmallBlocksEnd + kBlock * (block - small);
    }

    // Starts settings.threads - 1 workers (at least one, at most one a block);
    // when the system has no thread to give, the parse finds each block itself.
    ThreadedFinder(std::span<const std::uint8_t> data, const PackOptions& settings);
    ~ThreadedFinder();
    ThreadedFinder(const ThreadedFinder&) = delete;
    ThreadedFinder& operator=(const ThreadedFinder&) = delete;

    // The repeats at `pos` with CompleteFinder's meaning; every position of
    // the input is asked for once, in increasing order, with `end` its size.
    // Raises what a worker raised (std::bad_alloc).
    Candidates Find(std::size_t pos, std::size_t)
    {
        if (pos >= currentEnd_) NextBlock();
        return Unpacked(currentFound_[pos - currentStart_]);
    }
    // Passes `pos` by, as CompleteFinder::Insert does.
    void Insert(std::size_t pos) { Find(pos, size_); }

private:
    // One block's answers, one word a position.
    struct Slot {
        std::unique_ptr<std::uint64_t[]> found;  // kBlock words, left for the worker to fill
        std::size_t block = SIZE_MAX;  // the block whose answers are there once ready
        bool ready = false;
    };

    void Work();
    void FindBlock(std::size_t block, std::uint64_t* out) const;
    void NextBlock();  // waits for the next block's answers
    void Release();    // hands the current block's slot back to the workers

    // The fields of Candidates in one word: their widths hold 0..4, 0..32,
    // 0..18, 0..1024, 0..4096 and 0..16384.
    struct Field {
        int shift, bits;
    };
    static constexpr Field kShortLength{0, 3}, kShortDistance{3, 6}, kNearLength{9, 5}, kNearDistance{14, 11},
        kFarLength{25, 13}, kFarDistance{38, 15};
    static constexpr std::uint64_t Put(Field f, int value) { return std::uint64_t(value) << f.shift; }
    static constexpr int Get(Field f, std::uint64_t word)
    {
        return int(word >> f.shift & ((std::uint64_t(1) << f.bits) - 1));
    }
    static constexpr std::uint64_t Packed(const Candidates& c)
    {
        return Put(kShortLength, c.shortLength) | Put(kShortDistance, c.shortDistance) |
               Put(kNearLength, c.nearLength) | Put(kNearDistance, c.nearDistance) | Put(kFarLength, c.farLength) |
               Put(kFarDistance, c.farDistance);
    }
    static constexpr Candidates Unpacked(std::uint64_t word)
    {
        Candidates c;
        c.shortLength = Get(kShortLength, word);
        c.shortDistance = Get(kShortDistance, word);
        c.nearLength = Get(kNearLength, word);
        c.nearDistance = Get(kNearDistance, word);
        c.farLength = Get(kFarLength, word);
        c.farDistance = Get(kFarDistance, word);
        return c;
    }

    const std::uint8_t* data_;  // not owned
    std::size_t size_;
    std::size_t blocks_;

    std::mutex mutex_;
    std::condition_variable roomCv_;   // a slot was freed, or stop
    std::condition_variable readyCv_;  // a block is ready, or a worker failed
    std::vector<Slot> slots_;          // block k goes to slot k mod their number
    std::size_t next_ = 0;             // the next block a worker takes
    std::size_t consumed_ = 0;         // the blocks the parse is done with
    bool stop_ = false;
    std::exception_ptr error_;

    std::size_t current_ = SIZE_MAX;          // the block being read, none before the first
    const std::uint64_t* currentFound_ = nullptr;
    std::size_t currentStart_ = 0, currentEnd_ = 0;

    std::vector<std::thread> workers_;
};

static_assert(ThreadedFinder::BlockStart(2) == ThreadedFinder::kSmallBlock &&
              ThreadedFinder::BlockStart(17) == ThreadedFinder::kSmallBlocksEnd &&
              ThreadedFinder::BlockStart(18) == ThreadedFinder::kSmallBlocksEnd + ThreadedFinder::kBlock);

}  // namespace payload
