// ybdigest FILE PAYLOAD -o OUT: writes the SHA-256 of FILE, 32 raw bytes,
// to OUT, the digest resource that SETUP.exe carries beside the payload.
// The extraction checks the unpacked bytes against it before the game's
// file is replaced.
//
// PAYLOAD must be FILE packed: it is unpacked here and its bytes hashed,
// and when they differ from FILE, or bytes follow the payload, nothing is
// written, so that a payload that does not restore its file fails the
// build instead of the player's update. OUT appears only when complete. A failure prints one line,
// "ybdigest: NAME: fault", on stderr and exits with 1.
#include <string>
#include <string_view>
#include <vector>

#include "ToolSupport.h"
#include "ToolTexts.h"

namespace {

constexpr std::string_view kTool = "ybdigest";
constexpr std::string_view kArguments = "ybdigest FILE PAYLOAD -o OUT";

void Run(const std::string& file, const std::string& payload, const std::string& output)
{
    const Sha256Digest digest = CheckedDigest(file, ReadWholeFile(file), payload, ReadWholeFile(payload));
    WriteFileAtomically(output, Bytes(digest.begin(), digest.end()));
}

}  // namespace

int main(int argc, char** argv)
{
    return RunTool(kTool, argc, argv, [&](const std::vector<std::string>& args) {
        std::vector<std::string> names;
        std::string output;
        for (std::size_t a = 1; a < args.size(); ++a) {
            const std::string arg = args[a];
            if (arg == "-o" && a + 1 < args.size()) {
                output = args[++a];
            } else if (arg == "-h" || arg == "--help") {
                PrintOut(Say(Text::ToolUsage, {kArguments}) + "\n");
                return 0;
            } else {
                names.push_back(arg);
            }
        }
        if (names.size() != 2 || output.empty()) Fail(Say(Text::ToolUsage, {kArguments}));
        Run(names[0], names[1], output);
        return 0;
    });
}
