// ybpack's command line: the mode and the options, read once into Options,
// every number of them (-1..-9, -b, -e, -i, -T) through one reader. The
// modes are in YbpackModes.h, the benchmark in YbpackBench.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "Pack.h"

enum class Mode { Pack, Unpack, Test, List, Bench, Usage, Help, Version };

struct Options {
    Mode mode = Mode::Pack;
    std::string modeOption;  // as given: "-t", "--list", ...
    int level = kPackLevelDefault;
    int lastLevel = 0;    // -e: benchmark up to this level
    int benchRuns = 5;    // -i
    int threads = PackThreadsDefault();  // -T: threads of -9, 0 for every core
    bool toStdout = false;
    std::string stdoutOption;  // "-c" or "-o -"
    bool force = false;
    bool removeInput = false;  // --rm
    bool progress = true;      // false with --no-progress
    int verbosity = 1;    // 0 with -q, 2 with -v
    std::string output;   // -o
    std::vector<std::string> files;
};

// The whole number whose decimal digits begin `text`: its value (INT_MAX
// for one too large for an int) and how many digits it has, 0 when `text`
// does not begin with a digit.
struct Number {
    int value = 0;
    std::size_t digits = 0;
};
Number ReadNumber(std::string_view text);

// The options of `args` (the program's name first). Raises the fault of the
// first wrong argument, or of two that cannot go together.
Options ParseArguments(const std::vector<std::string>& args);

// Whether `input` goes to standard output: -c, -o -, or standard input
// without -o.
bool WritesStdout(const Options& options, const std::string& input);
