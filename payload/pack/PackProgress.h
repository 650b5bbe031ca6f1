// The packer's progress hook (PackOptions::progress) as the parsers call it:
// each position is compared with a mark set every 64 KiB of input, the clock
// is read only when a mark is passed, and the hook is called only when a
// quarter of a second has gone by since it last was. Without a hook the mark
// is never reached, so a parse pays one comparison per position.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "payload/pack/Pack.h"

namespace payload {

class PackProgress {
public:
    PackProgress(const PackOptions& settings, std::size_t total)
        : hook_(settings.progress), context_(settings.progressContext), total_(total),
          next_(hook_ != nullptr ? kStep : kNever)
    {
    }

    // The parse has reached position `done` of the input.
    void At(std::size_t done)
    {
        if (done >= next_) Tell(done);
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kStep = std::size_t(1) << 16;
    static constexpr std::size_t kNever = SIZE_MAX;
    static constexpr Clock::duration kInterval = std::chrono::milliseconds(250);

    void Tell(std::size_t done)
    {
        next_ = done + kStep;
        const Clock::time_point now = Clock::now();
        if (now - last_ < kInterval) return;
        last_ = now;
        hook_(done, total_, context_);
    }

    void (*hook_)(std::size_t, std::size_t, void*);  // the caller's, may be null
    void* context_;                                  // not owned
    std::size_t total_;
    std::size_t next_;
    Clock::time_point last_ = Clock::now();
};

}  // namespace payload
