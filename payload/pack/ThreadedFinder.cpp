// ThreadedFinder: workers that find each block's repeats ahead of the parse.
#include "payload/pack/ThreadedFinder.h"

#include <algorithm>
#include <system_error>

#include "payload/pack/CompleteFinder.h"

namespace payload {

ThreadedFinder::ThreadedFinder(std::span<const std::uint8_t> data, const PackOptions& settings)
    : data_(data.data()), size_(data.size())
{
    // Counts the starts that lie inside the input. For 100000 bytes the starts 0, 32768 and 65536
    // do and 131072 does not, so there are 3 blocks; an empty input has none.
    blocks_ = 0;
    while (BlockStart(blocks_) < size_) ++blocks_;
    // With threads = 4 and 3 blocks this gives min(3, 3) = 3 workers and min(3, 6) = 3 slots. A
    // setting below 2 still gives one worker.
    const std::size_t workers =
        std::max<std::size_t>(1, std::min<std::size_t>(std::size_t(std::max(settings.threads, 2)) - 1, blocks_));
    // Two slots a worker keep each busy while the parse reads one.
    slots_.resize(std::min(blocks_, 2 * workers));
    for (Slot& s : slots_) s.found.reset(new std::uint64_t[kBlock]);
    workers_.reserve(workers);
    try {
        for (std::size_t i = 0; i < workers && blocks_ > 0; ++i) workers_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
        // No thread to be had: the ones started work the blocks, and with
        // none the parse finds each block itself when it gets there.
    }
}

ThreadedFinder::~ThreadedFinder()
{
    {
        // Set under the mutex, so that a worker between testing its wait condition and falling
        // asleep cannot miss the wake-up.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    roomCv_.notify_all();
    for (std::thread& t : workers_) t.join();
}

void ThreadedFinder::NextBlock()
{
    // Worked out before Release, which sets current_ back to SIZE_MAX.
    const std::size_t block = current_ == SIZE_MAX ? 0 : current_ + 1;
    Release();
    Slot& slot = slots_[block % slots_.size()];
    if (workers_.empty()) {
        FindBlock(block, slot.found.get());
    } else {
        std::unique_lock lock(mutex_);
        readyCv_.wait(lock, [&] { return error_ || (slot.ready && slot.block == block); });
        if (error_) std::rethrow_exception(error_);
    }
    current_ = block;
    currentFound_ = slot.found.get();
    currentStart_ = BlockStart(block);
    currentEnd_ = std::min(size_, BlockStart(block + 1));
}

void ThreadedFinder::Release()
{
    if (current_ == SIZE_MAX) return;
    {
        std::lock_guard lock(mutex_);
        // Both change under one lock, since raising consumed_ opens this very slot to a later
        // block: with 6 slots, finishing block 0 lets block 6 be taken, and 6 mod 6 is slot 0
        // again.
        slots_[current_ % slots_.size()].ready = false;
        consumed_ = current_ + 1;
    }
    current_ = SIZE_MAX;
    roomCv_.notify_all();
}

void ThreadedFinder::Work()
{
    for (;;) {
        std::size_t block;
        {
            std::unique_lock lock(mutex_);
            // A block is taken only within slots_.size() of consumed_, so two blocks in flight
            // never share a slot. That is why FindBlock can fill the slot below without holding
            // the lock.
            roomCv_.wait(lock, [&] { return stop_ || next_ >= blocks_ || next_ < consumed_ + slots_.size(); });
            if (stop_ || next_ >= blocks_ || error_) return;
            block = next_++;
        }
        Slot& slot = slots_[block % slots_.size()];
        try {
            FindBlock(block, slot.found.get());
        } catch (...) {
            std::lock_guard lock(mutex_);
            if (!error_) error_ = std::current_exception();
            readyCv_.notify_all();
            return;
        }
        {
            std::lock_guard lock(mutex_);
            slot.block = block;
            slot.ready = true;
        }
        readyCv_.notify_all();
    }
}

void ThreadedFinder::FindBlock(std::size_t block, std::uint64_t* out) const
{
    const std::size_t start = BlockStart(block), end = std::min(size_, BlockStart(block + 1));
    CompleteFinder finder({data_, size_}, 1, kItemOutputMax);
    for (std::size_t pos = start - std::min<std::size_t>(start, kFarDistanceMax); pos < start; ++pos)
        finder.Insert(pos);
    // The limit passed is size_, not the block's end, so that a repeat may run on into the next
    // block.
    for (std::size_t pos = start; pos < end; ++pos) out[pos - start] = Packed(finder.Find(pos, size_));
}

}  // namespace payload
