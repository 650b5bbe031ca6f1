// ybpack's file modes (YbpackModes.h) and the progress line they show.
#include "YbpackModes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "PayloadFormat.h"
#include "ToolSupport.h"
#include "ToolTexts.h"
#include "Unpack.h"
#include "YbpackFiles.h"
#include "base/Stream.h"

namespace {

// Inputs above this size show their progress on a terminal.
constexpr std::uint64_t kProgressMinBytes = 4'000'000;

void Report(const Options& options, int level, const std::string& line)
{
    if (options.verbosity >= level) PrintErr(line + "\n");
}

//--- Progress on a terminal

// One line on stderr, rewritten in place at most ten times a second, then
// cleared: the percentage of a stage (reading, packing, unpacking) and its
// speed. Shown only on a terminal, without -q or --no-progress, for stages
// of more than kProgressMinBytes.
class Progress {
public:
    Progress(const Options& options, const std::string& input, std::uint64_t total)
        : name_(::Shown(input)),
          allowed_(options.verbosity >= 1 && options.progress && IsTerminal(StderrHandle()))
    {
        Begin(Text::Progress, total);
    }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    ~Progress() { Clear(); }

    bool Visible() const { return shown_; }

    // A stage of `total` bytes from now on, its line `text` ({0} input,
    // {1} percent, {2} MB/s), timed from now.
    void Begin(Text text, std::uint64_t total)
    {
        text_ = text;
        total_ = total;
        shown_ = allowed_ && total > kProgressMinBytes;
        started_ = std::chrono::steady_clock::now();
        lastDrawn_ = -1;
    }

    void Update(std::uint64_t done)
    {
        if (!shown_) return;
        const double elapsed = Seconds(started_);
        if (lastDrawn_ >= 0 && elapsed - lastDrawn_ < 0.1 && done < total_) return;
        lastDrawn_ = elapsed;
        char percent[16], speed[32];
        std::snprintf(percent, sizeof percent, "%3d", int(100.0 * double(std::min(done, total_)) / double(total_)));
        std::snprintf(speed, sizeof speed, "%.1f", elapsed > 0 ? double(done) / 1e6 / elapsed : 0.0);
        Draw(Say(text_, {name_, percent, speed}));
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

    // ReadInput's progress callback and the packer's hook.
    static void OnRead(std::uint64_t done, void* self) { static_cast<Progress*>(self)->Update(done); }
    static void OnPack(std::size_t done, std::size_t, void* self) { static_cast<Progress*>(self)->Update(done); }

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
    bool allowed_;  // a terminal, and neither -q nor --no-progress
    Text text_ = Text::Progress;
    std::uint64_t total_ = 0;
    bool shown_ = false;
    bool drawn_ = false;
    std::size_t width_ = 0;
    double lastDrawn_ = -1;  // seconds into the stage; -1 before its first line
    std::chrono::steady_clock::time_point started_;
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

std::string Percent(std::uint64_t part, std::uint64_t whole)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f%%", whole ? 100.0 * double(part) / double(whole) : 0.0);
    return text;
}

//--- Outputs

constexpr std::string_view kSuffix = ".yb";

std::string OutputName(const Options& options, const std::string& input)
{
    if (!options.output.empty()) return options.output;
    if (options.mode == Mode::Pack) return input + std::string(kSuffix);
    if (input.size() <= kSuffix.size() || input.compare(input.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
        Fail(Say(Text::NoYbSuffix));
    return input.substr(0, input.size() - kSuffix.size());
}

// The refusals of an output before any of it is written: a payload to a
// terminal, the input itself, a name that exists (without -f) or is a
// folder. Placing the output refuses the last two again.
void CheckOutput(const Options& options, const std::string& input, const std::string& output, bool toStdout)
{
    if (toStdout && options.mode == Mode::Pack && IsTerminal(StdoutHandle()) && !options.force)
        Fail(Say(Text::PayloadToTerminal));
    if (toStdout) return;
    if (!IsStdin(input) && IsSameFile(input, output)) Fail(Say(Text::SameFile));
    CheckOutputName(output, options.force);
}

void RemoveInput(const std::string& input)
{
    if (!RemoveFile(input)) Fail(Say(Text::CannotRemoveInput, {LastError()}));
}

}  // namespace

//--- What the modes and the benchmark share

std::string Escaped(std::string_view text)
{
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            shown += c;
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\r') {
            shown += "\\r";
        } else if (c == '\t') {
            shown += "\\t";
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(byte));
            shown += hex;
        }
    }
    return shown;
}

std::string Shown(const std::string& input) { return IsStdin(input) ? std::string("stdin") : Escaped(input); }

PackOptions Settings(const Options& options, int level)
{
    PackOptions settings;
    Check(PackLevelOptions(level, settings));
    settings.threads = options.threads;
    return settings;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::string Ratio(std::uint64_t unpacked, std::uint64_t payloadSize)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", payloadSize ? double(unpacked) / double(payloadSize) : 0.0);
    return text;
}

//--- Modes

void Convert(const Options& options, const std::string& input)
{
    const bool toStdout = WritesStdout(options, input);
    const std::string output = toStdout ? std::string() : OutputName(options, input);
    const bool removeInput = options.removeInput && !IsStdin(input);

    const auto started = std::chrono::steady_clock::now();
    std::uint64_t inSize = 0, outSize = 0;

    if (options.mode == Mode::Pack) {
        FileStatus st;
        const bool sized = !IsStdin(input) && GetPathStatus(input, st) && st.regular;
        Progress progress(options, input, sized ? st.size : 0);
        const WholeInput data = ReadInput(input, &Progress::OnRead, &progress);
        // Refused before the work; placing the output refuses it again.
        CheckOutput(options, input, output, toStdout);
        inSize = data.bytes.size();
        progress.Begin(Text::PackingProgress, inSize);
        char mb[32];
        std::snprintf(mb, sizeof mb, "%.1f", double(inSize) / 1e6);
        progress.Show(Say(Text::Packing, {Shown(input), mb}));
        PackOptions settings = Settings(options, options.level);
        if (progress.Visible()) {
            settings.progress = &Progress::OnPack;
            settings.progressContext = &progress;
        }
        Bytes packed;
        Check(PackPayload(data.bytes, settings, packed));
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
        CheckOutput(options, input, output, toStdout);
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
    const std::string where = toStdout ? std::string("stdout") : Escaped(output);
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
