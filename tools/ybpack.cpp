// ybpack: packs files into payloads and unpacks, tests, lists and
// benchmarks them. Its options follow the usual packer command lines:
//
//   ybpack [options] [FILE...]      FILE -> FILE.yb; no FILE or "-": stdin -> stdout
//   ybpack -d [options] FILE.yb     FILE.yb -> FILE
//
// Inputs are kept unless --rm. An output file appears under its name only
// when complete (common/Platform.h); on any failure nothing of it is left.
// Each failure prints one line, "ybpack: FILE: fault", on stderr, and the
// exit code is 1 when any file failed. The texts are in common/ToolTexts.cpp.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Exceptions.h"
#include "Pack.h"
#include "PayloadFormat.h"
#include "base/Stream.h"
#include "Unpack.h"
#include "YbpackFiles.h"
#include "ToolSupport.h"
#include "ToolTexts.h"

#ifndef YB_VERSION
#define YB_VERSION "0.0.0"
#endif

namespace {

constexpr std::string_view kTool = "ybpack";
constexpr std::string_view kSuffix = ".yb";

// Inputs above this size show their progress on a terminal.
constexpr std::uint64_t kProgressMinBytes = 4'000'000;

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
    int verbosity = 1;    // 0 with -q, 2 with -v
    std::string output;   // -o
    std::vector<std::string> files;
};

std::string Shown(const std::string& input) { return IsStdin(input) ? std::string("stdin") : input; }

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void Report(const Options& options, int level, const std::string& line)
{
    if (options.verbosity >= level) PrintErr(line + "\n");
}

// The packer's settings for `level` with the thread count of -T.
PackOptions Settings(const Options& options, int level)
{
    PackOptions settings;
    Check(PackLevelOptions(level, settings));
    settings.threads = options.threads;
    return settings;
}

//--- Progress on a terminal

// One line on stderr, rewritten in place at most ten times a second, then
// cleared; shown only on a terminal, without -q, for large inputs.
class Progress {
public:
    Progress(const Options& options, const std::string& input, std::uint64_t total)
        : name_(Shown(input)), total_(total),
          shown_(options.verbosity >= 1 && total > kProgressMinBytes && IsTerminal(StderrHandle()))
    {
    }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    ~Progress() { Clear(); }

    void Update(std::uint64_t done)
    {
        if (!shown_) return;
        const double elapsed = Seconds(started_);
        if (drawn_ && elapsed - lastDrawn_ < 0.1 && done < total_) return;
        lastDrawn_ = elapsed;
        char percent[16], speed[32];
        std::snprintf(percent, sizeof percent, "%3d", int(100.0 * double(std::min(done, total_)) / double(total_)));
        std::snprintf(speed, sizeof speed, "%.1f", elapsed > 0 ? double(done) / 1e6 / elapsed : 0.0);
        Draw(Say(Text::Progress, {name_, percent, speed}));
    }
    void Show(const std::string& line)
    {
        if (shown_) Draw(line);
    }
    void Clear()
    {
        if (!drawn_) return;
        std::string blank(width_ + 2, ' ');
        blank.front() = blank.back() = '\r';
        PrintErr(blank);
        drawn_ = false;
    }

    static void OnRead(std::uint64_t done, void* self) { static_cast<Progress*>(self)->Update(done); }

private:
    void Draw(const std::string& line)
    {
        width_ = std::max(width_, line.size());
        std::string shown = line;
        shown.resize(width_, ' ');
        shown.insert(shown.begin(), '\r');
        PrintErr(shown);
        drawn_ = true;
    }

    std::string name_;
    std::uint64_t total_;
    bool shown_;
    bool drawn_ = false;
    std::size_t width_ = 0;
    double lastDrawn_ = 0;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

// Passes writes on to `target` and shows how far they have come.
class TProgressStream final : public TStream {
public:
    TProgressStream(TStream& target, Progress& progress) : target_(target), progress_(progress) {}
    std::size_t Read(void*, std::size_t) override { return 0; }
    std::size_t Write(const void* buffer, std::size_t count) override
    {
        const std::size_t n = target_.Write(buffer, count);
        done_ += n;
        progress_.Update(done_);
        return n;
    }

private:
    TStream& target_;      // not owned
    Progress& progress_;   // not owned
    std::uint64_t done_ = 0;
};

//--- Payloads

// Compares what is written with the bytes it should be (--rm's check).
class TCompareStream final : public TStream {
public:
    explicit TCompareStream(const Bytes& expected) : expected_(expected) {}
    std::size_t Read(void*, std::size_t) override { return 0; }
    std::size_t Write(const void* buffer, std::size_t count) override
    {
        if (count > expected_.size() - done_ || std::memcmp(buffer, expected_.data() + done_, count) != 0)
            Fail(Say(Text::VerifyMismatch));
        done_ += count;
        return count;
    }
    bool Complete() const { return done_ == expected_.size(); }

private:
    const Bytes& expected_;  // not owned
    std::size_t done_ = 0;
};

// Decodes the payload `file` into `target` and insists that its items
// produce exactly the declared length and use exactly the stream's bytes.
// The unpacked bytes reach the target as they come; a fault found later
// leaves those before it there.
void Decode(PayloadInput& file, TStream& target)
{
    file.CheckedHeader();
    const std::unique_ptr<TStream> source = file.Open();
    UnpackReport report;
    Check(UnpackPayload(*source, target, &report));
    if (!report.ProducedExactly())
        Fail(Say(Text::WrongUnpackedLength,
                 {std::to_string(report.unpackedLength), std::to_string(report.produced)}));
    if (!report.ConsumedExactly())
        Fail(Say(Text::WrongPackedLength, {std::to_string(report.packedLength), std::to_string(report.consumed)}));
}

// The unpacked length a header declares, as the signed count it is.
std::int32_t DeclaredLength(const payload::PayloadHeader& header)
{
    return static_cast<std::int32_t>(header.unpackedLength);
}

std::string Ratio(std::uint64_t unpacked, std::uint64_t payloadSize)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", payloadSize ? double(unpacked) / double(payloadSize) : 0.0);
    return text;
}

std::string Percent(std::uint64_t part, std::uint64_t whole)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f%%", whole ? 100.0 * double(part) / double(whole) : 0.0);
    return text;
}

//--- Modes

std::string OutputName(const Options& options, const std::string& input)
{
    if (!options.output.empty()) return options.output;
    if (options.mode == Mode::Pack) return input + std::string(kSuffix);
    if (input.size() <= kSuffix.size() || input.compare(input.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
        Fail(Say(Text::NoYbSuffix));
    return input.substr(0, input.size() - kSuffix.size());
}

bool WritesStdout(const Options& options, const std::string& input)
{
    return options.toStdout || (IsStdin(input) && options.output.empty());
}

void RemoveInput(const std::string& input)
{
    if (!RemoveFile(input)) Fail(Say(Text::CannotRemoveInput, {LastError()}));
}

// Packs or unpacks one input into its output file or stdout.
void Convert(const Options& options, const std::string& input)
{
    const bool toStdout = WritesStdout(options, input);
    const std::string output = toStdout ? std::string() : OutputName(options, input);
    if (toStdout && options.mode == Mode::Pack && IsTerminal(StdoutHandle()) && !options.force)
        Fail(Say(Text::PayloadToTerminal));
    if (!toStdout && !IsStdin(input) && IsSameFile(input, output)) Fail(Say(Text::SameFile));
    // Refused early, before the work; placing the output refuses it again.
    if (!toStdout) CheckOutputName(output, options.force);
    const bool removeInput = options.removeInput && !IsStdin(input);

    const auto started = std::chrono::steady_clock::now();
    std::uint64_t inSize = 0, outSize = 0;

    if (options.mode == Mode::Pack) {
        FileStatus st;
        const bool sized = !IsStdin(input) && GetPathStatus(input, st) && st.regular;
        Progress progress(options, input, sized ? st.size : 0);
        const WholeInput data = ReadInput(input, &Progress::OnRead, &progress);
        inSize = data.bytes.size();
        char mb[32];
        std::snprintf(mb, sizeof mb, "%.1f", double(inSize) / 1e6);
        progress.Show(Say(Text::Packing, {Shown(input), mb}));
        Bytes packed;
        Check(PackPayload(data.bytes, Settings(options, options.level), packed));
        progress.Clear();
        outSize = packed.size();
        if (toStdout) {
            WriteAll(StdoutHandle(), packed.data(), packed.size());
        } else {
            OutputFile file(output, options.force, data.isFile ? &data.status : nullptr);
            WriteAll(file.Handle(), packed.data(), packed.size());
            if (removeInput) {
                TBytesReadStream source(packed);
                TCompareStream check(data.bytes);
                Check(UnpackPayload(source, check));
                if (!check.Complete()) Fail(Say(Text::VerifyMismatch));
                file.Sync();
            }
            file.Commit();
            if (removeInput) RemoveInput(input);
        }
    } else {
        PayloadInput data(input);
        inSize = data.Size();
        const payload::PayloadHeader header = data.CheckedHeader();
        const std::int32_t declared = DeclaredLength(header);
        outSize = std::uint64_t(std::max<std::int32_t>(declared, 0));
        Progress progress(options, input, outSize);
        if (toStdout) {
            TFdStream target(StdoutHandle());
            TProgressStream shown(target, progress);
            Decode(data, shown);
        } else {
            OutputFile file(output, options.force, data.IsFile() ? &data.Status() : nullptr);
            TFdStream target(file.Handle());
            TProgressStream shown(target, progress);
            Decode(data, shown);
            progress.Clear();
            if (removeInput) file.Sync();
            file.Commit();
            if (removeInput) RemoveInput(input);
        }
    }

    // A summary per file, except in a pipe, where it would only be noise.
    const int summaryLevel = toStdout ? 2 : 1;
    const std::string where = toStdout ? std::string("stdout") : output;
    if (options.mode == Mode::Pack)
        Report(options, summaryLevel,
               Say(Text::PackedSummary, {Shown(input), std::to_string(inSize), std::to_string(outSize),
                                         Percent(outSize, inSize), where}));
    else
        Report(options, summaryLevel, Say(Text::UnpackedSummary, {Shown(input), std::to_string(outSize), where}));
    char timing[32];
    std::snprintf(timing, sizeof timing, "%.3f", Seconds(started));
    Report(options, 2, Say(Text::Timing, {Shown(input), timing}));
}

void Test(const Options& options, const std::string& input)
{
    PayloadInput file(input);
    const std::int32_t declared = DeclaredLength(file.CheckedHeader());
    Progress progress(options, input, std::uint64_t(std::max<std::int32_t>(declared, 0)));
    TNullStream nothing;
    TProgressStream target(nothing, progress);
    Decode(file, target);
    progress.Clear();
    Report(options, 2, Say(Text::TestedSummary, {Shown(input), std::to_string(declared)}));
}

// One row per payload; a file that is no payload has only its error line.
void List(const std::string& input, bool& headerShown)
{
    PayloadInput file(input);
    const payload::PayloadHeader h = file.CheckedHeader();
    const std::uint64_t size = file.Drain();
    const std::int32_t unpacked = DeclaredLength(h);
    if (!headerShown) {
        PrintOut(Say(Text::ListHeading) + "\n");
        headerShown = true;
    }
    // A negative length decodes to nothing: no ratio.
    const std::string ratio = unpacked < 0 ? std::string("-") : Ratio(std::uint64_t(unpacked), size);
    char fields[96];
    std::snprintf(fields, sizeof fields, "%c%c    %02X %02X  %12u %12d %10u %8s  ", char(h.magic[0]),
                  char(h.magic[1]), h.format[0], h.format[1], h.packedLength, unpacked, h.reserved, ratio.c_str());
    PrintOut(fields + Shown(input) + "\n");
}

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

void Bench(const Options& options, const std::string& input)
{
    const Bytes data = ReadInput(input).bytes;
    const int last = std::max(options.level, options.lastLevel);
    TBufferStream target(data.size());
    for (int level = options.level; level <= last; ++level) {
        Bytes packed;
        const double packTime = MedianSeconds(options.benchRuns, [&] { Check(PackPayload(data, Settings(options, level), packed)); });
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

//--- Arguments

// The whole number of digits at arg[i...], as a level from 1 to 9; i is
// left on its last digit.
int Level(std::string_view arg, std::size_t& i)
{
    const std::size_t first = i;
    while (i + 1 < arg.size() && arg[i + 1] >= '0' && arg[i + 1] <= '9') ++i;
    std::string_view digits = arg.substr(first, i - first + 1);
    while (digits.size() > 1 && digits[0] == '0') digits.remove_prefix(1);
    const int value = digits.size() > 2 ? 100 : std::stoi(std::string(digits));
    if (value > kPackLevelMax)
        Fail(Say(Text::LevelAbove, {std::string(digits), std::to_string(kPackLevelMax)}));
    if (value < kPackLevelMin)
        Fail(Say(Text::LevelBelow, {std::string(digits), std::to_string(kPackLevelMin)}));
    return value;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The thread count in `digits` (the argument `arg`); 0 is every core there is.
int Threads(std::string_view digits, std::string_view arg)
{
    if (digits.empty() || digits.size() > 3 || !std::all_of(digits.begin(), digits.end(), IsDigit))
        Fail(Say(Text::ThreadsMissing, {arg}));
    const int count = std::stoi(std::string(digits));
    return count > 0 ? count : int(std::max(1u, std::thread::hardware_concurrency()));
}

Options ParseArguments(const std::vector<std::string>& argv)
{
    Options o;
    bool filesOnly = false;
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
        if (arg == "--help") { o.mode = Mode::Help; return o; }
        if (arg == "--version") { o.mode = Mode::Version; return o; }
        if (arg == "--stdout") { o.toStdout = true; o.stdoutOption = arg; continue; }
        if (arg == "--force") { o.force = true; continue; }
        if (arg == "--quiet") { o.verbosity = 0; continue; }
        if (arg == "--verbose") { o.verbosity = 2; continue; }
        if (arg == "--keep") continue;
        if (arg == "--rm") { o.removeInput = true; continue; }
        if (arg.starts_with("--threads=")) { o.threads = Threads(arg.substr(10), arg); continue; }
        if (arg == "--decompress" || arg == "--uncompress") { setMode(Mode::Unpack, arg); continue; }
        if (arg == "--compress") { setMode(Mode::Pack, arg); continue; }
        if (arg == "--test") { setMode(Mode::Test, arg); continue; }
        if (arg == "--list") { setMode(Mode::List, arg); continue; }
        if (arg.starts_with("--")) Fail(Say(Text::UnknownOption, {arg}));
        for (std::size_t i = 1; i < arg.size(); ++i) {
            const char c = arg[i];
            if (IsDigit(c)) { o.level = Level(arg, i); continue; }
            switch (c) {
            case 'd': setMode(Mode::Unpack, "-d"); break;
            case 'z': setMode(Mode::Pack, "-z"); break;
            case 't': setMode(Mode::Test, "-t"); break;
            case 'l': setMode(Mode::List, "-l"); break;
            case 'b':
                setMode(Mode::Bench, "-b");
                if (i + 1 < arg.size() && IsDigit(arg[i + 1])) o.level = Level(arg, ++i);
                break;
            case 'e':
                if (i + 1 >= arg.size() || !IsDigit(arg[i + 1])) Fail(Say(Text::LevelMissing, {"-e", arg}));
                o.lastLevel = Level(arg, ++i);
                break;
            case 'i': {
                std::size_t j = i + 1;
                int runs = 0;
                while (j < arg.size() && IsDigit(arg[j]) && runs < 1000) runs = runs * 10 + (arg[j++] - '0');
                if (j == i + 1 || runs < 1) Fail(Say(Text::RunsMissing, {arg}));
                o.benchRuns = runs;
                i = j - 1;
                break;
            }
            case 'T': {
                std::size_t j = i + 1;
                while (j < arg.size() && IsDigit(arg[j])) ++j;
                o.threads = Threads(arg.substr(i + 1, j - i - 1), arg);
                i = j - 1;
                break;
            }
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
                    o.output = std::string(arg.substr(i + 1));
                } else if (a + 1 < argc) {
                    o.output = argv[++a];
                } else {
                    Fail(Say(Text::OutputMissing));
                }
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
        o.output.clear();
    }
    if (!o.output.empty() && o.toStdout) Fail(Say(Text::Conflict, {o.stdoutOption, "-o"}));
    if (o.mode == Mode::Test || o.mode == Mode::List || o.mode == Mode::Bench) {
        if (o.toStdout) Fail(Say(Text::Conflict, {o.modeOption, o.stdoutOption}));
        if (!o.output.empty()) Fail(Say(Text::Conflict, {o.modeOption, "-o"}));
        if (o.removeInput) Fail(Say(Text::Conflict, {o.modeOption, "--rm"}));
    }
    if (o.removeInput && o.toStdout) Fail(Say(Text::Conflict, {"--rm", o.stdoutOption}));

    if (o.files.empty()) o.files.emplace_back("-");
    if (!o.output.empty() && o.files.size() > 1) Fail(Say(Text::OutputOneInput));
    if (std::count(o.files.begin(), o.files.end(), "-") > 1) Fail(Say(Text::StdinOnce));
    if (o.mode == Mode::Pack &&
        std::count_if(o.files.begin(), o.files.end(), [&](const std::string& f) { return WritesStdout(o, f); }) > 1)
        Fail(Say(Text::OnePayloadPerStream));
    return o;
}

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
            status = ReportFailure(kTool, Shown(input) + ": " + e.Message());
        } catch (const std::bad_alloc&) {
            status = ReportFailure(kTool, Shown(input) + ": " + Say(Text::OutOfMemory));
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
            return ReportFailure(kTool, Say(Text::UsageHint, {e.Message()}));
        }
        return Run(options);
    });
}
