// ybminimum FILE...: prints, for each file, the fewest bytes that any payload
// of it can take (header included), then its name. For the benchmark, which
// sets the packer's output beside it.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "MinimumSize.h"

int main(int argc, char** argv)
{
    int status = 0;
    for (int a = 1; a < argc; ++a) {
        std::ifstream in(argv[a], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "ybminimum: %s: cannot open\n", argv[a]);
            status = 1;
            continue;
        }
        const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::printf("%llu %s\n", static_cast<unsigned long long>(minimum::MinimumPayloadSize(data)), argv[a]);
        std::fflush(stdout);
    }
    return status;
}
