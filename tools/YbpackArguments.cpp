// ybpack's command line (YbpackArguments.h): short options bundled as in
// "-9fT2", long ones spelled out, numbers read by ReadNumber.
#include "YbpackArguments.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <system_error>
#include <thread>

#include "ToolSupport.h"
#include "ToolTexts.h"

namespace {

// Turns the argument list into one Options and refuses combinations that cannot work together.
// ParseArguments first walks the arguments, where each option writes its field and the rest are
// collected as files, then checks the fields against each other, so the order of the options does
// not affect those checks. ReadNumber does the reading of numbers, while Level and Threads add the
// ranges. WritesStdout serves the last check here and the conversion itself.
constexpr int kThreadsMax = 999;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The level `number` read from the front of `text`: 1 to 9, else a fault
// that names it as written, without its leading zeros.
int Level(const Number& number, std::string_view text)
{
    // The message quotes these digits, not the value, because a number too large for an int has
    // been capped. One digit is kept: "007" shows as 7, "000" as 0.
    std::string_view digits = text.substr(0, number.digits);
    while (digits.size() > 1 && digits[0] == '0') digits.remove_prefix(1);
    if (number.value > kPackLevelMax) Fail(Say(Text::LevelAbove, {digits, std::to_string(kPackLevelMax)}));
    if (number.value < kPackLevelMin) Fail(Say(Text::LevelBelow, {digits, std::to_string(kPackLevelMin)}));
    return number.value;
}

// The thread count that `text` is, digits only (`arg`: the option as
// given); 0 is every core there is.
int Threads(std::string_view text, std::string_view arg)
{
    const Number count = ReadNumber(text);
    // The size comparison refuses trailing text: "4x" has one digit but two characters. An
    // oversized number arrives as INT_MAX and fails the upper bound.
    if (count.digits == 0 || count.digits != text.size() || count.value > kThreadsMax)
        Fail(Say(Text::ThreadsMissing, {arg}));
    // hardware_concurrency may return 0 when the count is unknown, hence at least 1.
    return count.value > 0 ? count.value : int(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace

Number ReadNumber(std::string_view text)
{
    Number number;
    // from_chars would accept a minus sign, so a digit is required first.
    if (text.empty() || !IsDigit(text[0])) return number;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number.value);
    number.digits = std::size_t(end - text.data());
    // On overflow from_chars leaves the value untouched but still points past the last digit, so
    // only the value needs setting.
    if (error == std::errc::result_out_of_range) number.value = INT_MAX;
    return number;
}

// Relies on ParseArguments having turned "-o -" into toStdout and an empty output.
bool WritesStdout(const Options& options, const std::string& input)
{
    return options.toStdout || (IsStdin(input) && options.output.empty());
}

Options ParseArguments(const std::vector<std::string>& argv)
{
    Options o;
    bool filesOnly = false;
    // Repeating a mode is accepted, a different one is not: "-dt" fails. The default Pack leaves
    // modeOption empty, so the first mode option never conflicts with it.
    auto setMode = [&](Mode mode, std::string_view spelled) {
        if (!o.modeOption.empty() && o.mode != mode) Fail(Say(Text::OneMode));
        o.mode = mode;
        o.modeOption = spelled;
    };
    const std::size_t argc = argv.size();
    for (std::size_t a = 1; a < argc; ++a) {
        const std::string_view arg = argv[a];
        if (filesOnly || arg == "-" || arg.size() < 2 || arg[0] != '-') {
            o.files.emplace_back(arg);
            continue;
        }
        if (arg == "--") { filesOnly = true; continue; }
        // Returns at once: later arguments stay unread and the combination checks are skipped.
        if (arg == "--help") { o.mode = Mode::Help; return o; }
        if (arg == "--version") { o.mode = Mode::Version; return o; }
        if (arg == "--stdout") { o.toStdout = true; o.stdoutOption = arg; continue; }
        if (arg == "--force") { o.force = true; continue; }
        if (arg == "--quiet") { o.verbosity = 0; continue; }
        if (arg == "--verbose") { o.verbosity = 2; continue; }
        if (arg == "--keep") continue;
        if (arg == "--rm") { o.removeInput = true; continue; }
        if (arg == "--no-progress") { o.progress = false; continue; }
        if (arg.starts_with("--threads=")) { o.threads = Threads(arg.substr(10), arg); continue; }
        if (arg == "--decompress" || arg == "--uncompress") { setMode(Mode::Unpack, arg); continue; }
        if (arg == "--compress") { setMode(Mode::Pack, arg); continue; }
        if (arg == "--test") { setMode(Mode::Test, arg); continue; }
        if (arg == "--list") { setMode(Mode::List, arg); continue; }
        // Has to follow all the long names and precede the bundle loop, which would take the
        // second dash for an option letter.
        if (arg.starts_with("--")) Fail(Say(Text::UnknownOption, {arg}));
        for (std::size_t i = 1; i < arg.size(); ++i) {
            const char c = arg[i];
            // The digits right after the option letter, for those that take a number.
            const std::string_view rest = arg.substr(i + 1);
            // Read for every letter, but skipped over only by those that use it: in "-f3" the 3 is
            // left for the next round, as the level.
            const Number number = ReadNumber(rest);
            if (IsDigit(c)) {
                const std::string_view here = arg.substr(i);
                const Number level = ReadNumber(here);
                o.level = Level(level, here);
                // One less than the digits, since the loop's own step covers the last. "-19" is
                // read as 19 and refused, not as 1 and 9.
                i += level.digits - 1;
                continue;
            }
            switch (c) {
            case 'd': setMode(Mode::Unpack, "-d"); break;
            case 'z': setMode(Mode::Pack, "-z"); break;
            case 't': setMode(Mode::Test, "-t"); break;
            case 'l': setMode(Mode::List, "-l"); break;
            case 'b':
                setMode(Mode::Bench, "-b");
                // The level is optional here: "-b3e7" sets level 3 and lastLevel 7, plain "-b"
                // keeps the current level.
                if (number.digits > 0) o.level = Level(number, rest);
                i += number.digits;
                break;
            case 'e':
                if (number.digits == 0) Fail(Say(Text::LevelMissing, {"-e", arg}));
                o.lastLevel = Level(number, rest);
                i += number.digits;
                break;
            case 'i':
                if (number.digits == 0 || number.value < 1) Fail(Say(Text::RunsMissing, {arg}));
                o.benchRuns = number.value;
                i += number.digits;
                break;
            case 'T':
                // Only the digits are passed, so that letters may follow, as in "-T4v"; without
                // digits the empty text is refused.
                o.threads = Threads(rest.substr(0, number.digits), arg);
                i += number.digits;
                break;
            case 'c': o.toStdout = true; o.stdoutOption = "-c"; break;
            case 'f': o.force = true; break;
            case 'k': break;
            case 'q': o.verbosity = 0; break;
            case 'v': o.verbosity = 2; break;
            case 'h': o.mode = Mode::Usage; return o;
            case 'H': o.mode = Mode::Help; return o;
            case 'V': o.mode = Mode::Version; return o;
            case 'o':
                if (i + 1 < arg.size()) {
                    o.output = std::string(rest);
                } else if (a + 1 < argc) {
                    // Taken whatever it looks like, which lets "-o -" through; advancing `a` keeps
                    // it out of the files.
                    o.output = argv[++a];
                } else {
                    Fail(Say(Text::OutputMissing));
                }
                // An empty output means that no -o was given, both below and in WritesStdout.
                if (o.output.empty()) Fail(Say(Text::OutputEmpty));
                i = arg.size();
                break;
            default: Fail(Say(Text::UnknownOption, {std::string{'-', c}}));
            }
        }
    }

    // "-o -" is standard output, as -c.
    if (o.output == "-") {
        if (!o.toStdout) o.stdoutOption = "-o -";
        o.toStdout = true;
        // Cleared so that "-c -o -" does not count as a conflict in the next check.
        o.output.clear();
    }
    if (!o.output.empty() && o.toStdout) Fail(Say(Text::Conflict, {o.stdoutOption, "-o"}));
    if (o.mode == Mode::Test || o.mode == Mode::List || o.mode == Mode::Bench) {
        if (o.toStdout) Fail(Say(Text::Conflict, {o.modeOption, o.stdoutOption}));
        if (!o.output.empty()) Fail(Say(Text::Conflict, {o.modeOption, "-o"}));
        if (o.removeInput) Fail(Say(Text::Conflict, {o.modeOption, "--rm"}));
    }
    if (o.removeInput && o.toStdout) Fail(Say(Text::Conflict, {"--rm", o.stdoutOption}));

    // Added before the counts below, so that an implied standard input is checked like a named
    // one.
    if (o.files.empty()) o.files.emplace_back("-");
    if (!o.output.empty() && o.files.size() > 1) Fail(Say(Text::OutputOneInput));
    if (std::count(o.files.begin(), o.files.end(), "-") > 1) Fail(Say(Text::StdinOnce));
    // Only packing is limited: "-c a b" fails, while "-dc a b" writes both unpacked files one
    // after the other.
    if (o.mode == Mode::Pack &&
        std::count_if(o.files.begin(), o.files.end(), [&](const std::string& f) { return WritesStdout(o, f); }) > 1)
        Fail(Say(Text::OnePayloadPerStream));
    return o;
}
