// ybunpack_bench: the decoder's speed as SETUP.exe's own build has it, in
// memory, under the 32-bit Windows runtime. Not shipped; scripts/bench runs
// it under Wine.
//
//   ybunpack_bench PAYLOAD [RUNS]
//
// Reads PAYLOAD whole, decodes it to a target that drops the bytes, RUNS times
// (default 7) after one run to warm up, each run repeating the decode until
// it has taken 200 ms, and prints the median:
//
//   PAYLOAD: 1371003 -> 3108352 bytes, 512.3 MB/s (median of 7 runs, fastest 530.1 MB/s)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <vector>

#include "Stream.h"
#include "Unpack.h"

namespace {

bool ReadFile(const char* path, std::vector<std::uint8_t>& bytes)
{
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    std::uint8_t chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

// <chrono> is no use here: its headers hold texts that code page 932, this
// build's execution character set, cannot spell.
double Now()
{
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return double(count.QuadPart) / double(frequency.QuadPart);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: ybunpack_bench PAYLOAD [RUNS]\n");
        return 2;
    }
    const int runs = argc == 3 ? std::atoi(argv[2]) : 7;
    if (runs < 1) {
        std::fprintf(stderr, "ybunpack_bench: RUNS must be a positive number\n");
        return 2;
    }
    std::vector<std::uint8_t> payload;
    if (!ReadFile(argv[1], payload) || payload.size() < 16) {
        std::fprintf(stderr, "ybunpack_bench: %s: cannot read a payload there\n", argv[1]);
        return 1;
    }
    // The bytes are counted and dropped: the decoder alone is timed, its
    // writes cost it nothing but the calls.
    std::uint64_t unpacked = 0;
    auto decode = [&] {
        TBytesReadStream source(payload);
        TNullStream target;
        if (UnpackPayload(source, target)) throw std::runtime_error("not a payload that decodes");
        unpacked = target.Written();
    };
    try {
        double started = Now();
        decode();
        const double once = std::max(Now() - started, 1e-7);
        const int repeat = std::clamp(int(0.2 / once), 1, 100000);
        std::vector<double> times;
        for (int run = 0; run < runs; ++run) {
            started = Now();
            for (int i = 0; i < repeat; ++i) decode();
            times.push_back((Now() - started) / repeat);
        }
        std::sort(times.begin(), times.end());
        const double median =
            runs % 2 ? times[std::size_t(runs) / 2] : (times[std::size_t(runs) / 2 - 1] + times[std::size_t(runs) / 2]) / 2;
        const double mb = double(unpacked) / 1e6;
        std::printf("%s: %zu -> %zu bytes, %.1f MB/s (median of %d runs, fastest %.1f MB/s)\n", argv[1],
                    payload.size(), std::size_t(unpacked), mb / median, runs, mb / times.front());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ybunpack_bench: %s: %s\n", argv[1], e.what());
        return 1;
    }
    return 0;
}
