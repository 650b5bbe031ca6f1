// ybpack: packs files into payloads and unpacks, tests, lists and
// benchmarks them. Its options follow the usual packer command lines:
//
//   ybpack [options] [FILE...]      FILE -> FILE.yb; no FILE or "-": stdin -> stdout
//   ybpack -d [options] FILE.yb     FILE.yb -> FILE
//
// Inputs are kept unless --rm. An output file appears under its name only
// when complete (common/Platform.h); on any failure nothing of it is left.
// Each failure prints one line, "ybpack: FILE: fault", on stderr, its
// control characters escaped, and the exit code is 1 when any file failed.
// The arguments are read in YbpackArguments.cpp, the file modes are in
// YbpackModes.cpp, the benchmark in YbpackBench.cpp, the payload inputs in
// YbpackFiles.cpp; the texts are in common/ToolTexts.cpp.
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "ToolFailure.h"
#include "ToolSupport.h"
#include "ToolTexts.h"
#include "YbpackArguments.h"
#include "YbpackBench.h"
#include "YbpackModes.h"

#ifndef YB_VERSION
#define YB_VERSION "0.0.0"
#endif

namespace {

constexpr std::string_view kTool = "ybpack";

// The one way out on failure: the line, escaped, on stderr.
int Failed(const std::string& line) { return ReportFailure(kTool, Escaped(line)); }

// Runs `options` over every input; a failing input is reported and the
// others still run.
int Run(const Options& options)
{
    switch (options.mode) {
    case Mode::Usage: PrintOut(Say(Text::Usage, {std::to_string(kPackLevelDefault)})); return 0;
    case Mode::Help: PrintOut(Say(Text::Help, {std::to_string(kPackLevelDefault), YB_VERSION})); return 0;
    case Mode::Version: PrintOut("ybpack " YB_VERSION "\n"); return 0;
    default: break;
    }
    int status = 0;
    bool listHeaderShown = false;
    for (const std::string& input : options.files) {
        try {
            if (IsStdin(input) && IsTerminal(StdinHandle())) Fail(Say(Text::ReadFromTerminal));
            switch (options.mode) {
            case Mode::Pack:
            case Mode::Unpack: Convert(options, input); break;
            case Mode::Test: Test(options, input); break;
            case Mode::List: List(input, listHeaderShown); break;
            case Mode::Bench: Bench(options, input); break;
            default: break;
            }
        } catch (const Exception& e) {
            status = Failed(Shown(input) + ": " + e.Message());
        } catch (const std::bad_alloc&) {
            status = Failed(Shown(input) + ": " + Say(Text::OutOfMemory));
        }
    }
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    return RunTool(kTool, argc, argv, [&](const std::vector<std::string>& args) {
        Options options;
        try {
            options = ParseArguments(args);
        } catch (const Exception& e) {
            return Failed(Say(Text::UsageHint, {e.Message()}));
        }
        return Run(options);
    });
}
