// ybpack -b (YbpackBench.h): timed in memory, into a buffer made once, so
// that neither the disk nor the allocator counts.
#include "YbpackBench.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ToolSupport.h"
#include "ToolTexts.h"
#include "Unpack.h"
#include "YbpackModes.h"
#include "base/Stream.h"

namespace {

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Writes into a buffer of fixed size made once, from its start again after
// Rewind: a target that costs the decoder no more than a copy.
class TBufferStream final : public TStream {
public:
    explicit TBufferStream(std::size_t size) : bytes_(size) {}
    std::size_t Read(void*, std::size_t) override { return 0; }
    std::size_t Write(const void* buffer, std::size_t count) override
    {
        const std::size_t n = std::min(count, bytes_.size() - used_);
        std::memcpy(bytes_.data() + used_, buffer, n);
        used_ += n;
        return n;
    }
    void Rewind() { used_ = 0; }
    bool Holds(const Bytes& data) const
    {
        return used_ == data.size() && std::equal(data.begin(), data.end(), bytes_.begin());
    }

private:
    Bytes bytes_;
    std::size_t used_ = 0;
};

// The median time of one call of `work` over `runs` runs; a run repeats the
// call until it has taken 20 ms, so that small inputs are timed too.
template <class Work>
double MedianSeconds(int runs, Work&& work)
{
    auto started = std::chrono::steady_clock::now();
    work();
    const double once = std::max(Seconds(started), 1e-7);
    const int repeat = std::clamp(int(0.02 / once), 1, 100000);
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        started = std::chrono::steady_clock::now();
        for (int i = 0; i < repeat; ++i) work();
        times.push_back(Seconds(started) / repeat);
    }
    return Median(times);
}

}  // namespace

void Bench(const Options& options, const std::string& input)
{
    const Bytes data = ReadInput(input).bytes;
    const int last = std::max(options.level, options.lastLevel);
    TBufferStream target(data.size());
    for (int level = options.level; level <= last; ++level) {
        Bytes packed;
        const PackOptions settings = Settings(options, level);
        const double packTime = MedianSeconds(options.benchRuns, [&] { Check(PackPayload(data, settings, packed)); });
        const double unpackTime = MedianSeconds(options.benchRuns, [&] {
            TBytesReadStream source(packed);
            target.Rewind();
            Check(UnpackPayload(source, target));
        });
        if (!target.Holds(data)) Fail(Say(Text::BenchMismatch, {std::to_string(level)}));
        const double mb = double(data.size()) / 1e6;
        const std::string name = Shown(input);
        std::string row(name.size() + 160, '\0');
        row.resize(std::size_t(std::max(
            0, std::snprintf(row.data(), row.size(), "-%d %-24s : %10zu -> %10zu (x%s), %8.2f MB/s, %8.1f MB/s\n",
                             level, name.c_str(), data.size(), packed.size(),
                             Ratio(data.size(), packed.size()).c_str(), mb / packTime, mb / unpackTime))));
        PrintOut(row);
    }
}
