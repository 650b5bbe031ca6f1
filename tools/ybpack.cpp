// ybpack: packs files into payloads and unpacks, tests, lists and
// benchmarks them. Its options follow the usual packer command lines:
//
//   ybpack [options] [FILE...]      FILE -> FILE.yb; no FILE or "-": stdin -> stdout
//   ybpack -d [options] FILE.yb     FILE.yb -> FILE
//
// Inputs are never changed. An output file is written under a temporary
// name in its own folder and renamed only when complete; it is removed on
// any failure. Each failure prints one line, "ybpack: FILE: fault", on
// stderr, and the exit code is 1 when any file failed.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "Exceptions.h"
#include "Pack.h"
#include "PayloadFormat.h"
#include "Stream.h"
#include "Unpack.h"

#ifndef YB_VERSION
#define YB_VERSION "0.0.0"
#endif

namespace {

constexpr std::string_view kSuffix = ".yb";

constexpr const char kUsageText[] =
    "使い方: ybpack [オプション] [ファイル...]\n"
    "  ファイルをペイロードにパックします（FILE -> FILE.yb）。ファイルがないか \"-\" のときは\n"
    "  標準入力を読み、標準出力に書きます。入力ファイルは残ります。\n"
    "\n"
    "  -1 .. -9          パックレベル（-1 速い、-9 小さい、既定 -%d）\n"
    "  -d, --decompress  展開する（FILE.yb -> FILE）\n"
    "  -z, --compress    パックする（既定）\n"
    "  -t, --test        ペイロードを検査する（展開して、結果は書かない）\n"
    "  -l, --list        ヘッダの各欄と比率（展開長 / ファイル長）を表示する\n"
    "  -b                メモリ上のベンチマーク（-bN でレベル N から、-eM で M まで、-iR で R 回の中央値）\n"
    "  -o FILE           出力ファイル名（入力が 1 つのとき）\n"
    "  -c, --stdout      標準出力に書く\n"
    "  -f, --force       既存の出力ファイルを上書きする\n"
    "  -k, --keep        入力を残す（常にそうする）\n"
    "  -q, --quiet       結果を表示しない\n"
    "  -v, --verbose     詳しく表示する\n"
    "  -h, --help        この説明を表示する\n"
    "  -V, --version     版を表示する\n"
    "  --                以降の引数はすべてファイル名\n";

enum class Mode { Pack, Unpack, Test, List, Bench, Help, Version };

struct Options {
    Mode mode = Mode::Pack;
    int level = kPackLevelDefault;
    int lastLevel = 0;    // -e: benchmark up to this level
    int benchRuns = 5;    // -i
    bool toStdout = false;
    bool force = false;
    int verbosity = 1;    // 0 with -q, 2 with -v
    std::string output;   // -o
    std::vector<std::string> files;
};

using Bytes = std::vector<std::uint8_t>;

std::string Errno() { return std::strerror(errno); }

[[noreturn]] void Fail(const std::string& message) { throw Exception(message); }

//--- Temporary output files

// The temporary file being written, removed by the signal handler too.
char gTempPath[4096] = "";

void RemoveTemp()
{
    if (gTempPath[0] != '\0') {
        ::unlink(gTempPath);
        gTempPath[0] = '\0';
    }
}

extern "C" void OnSignal(int sig)
{
    if (gTempPath[0] != '\0') ::unlink(gTempPath);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void WriteAll(int fd, const std::uint8_t* bytes, std::size_t count)
{
    while (count != 0) {
        const ssize_t n = ::write(fd, bytes, std::min<std::size_t>(count, 1u << 30));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Fail("書き込みエラー（" + Errno() + "）");
        bytes += n;
        count -= std::size_t(n);
    }
}

// Writes to a file descriptor; a failure raises with the system's reason.
class TFdStream final : public TStream {
public:
    explicit TFdStream(int fd) : fd_(fd) {}
    std::size_t Read(void*, std::size_t) override { return 0; }
    std::size_t Write(const void* buffer, std::size_t count) override
    {
        WriteAll(fd_, static_cast<const std::uint8_t*>(buffer), count);
        return count;
    }

private:
    int fd_;  // not owned
};

// Counts what is written and keeps nothing (ybpack -t).
class TNullStream final : public TStream {
public:
    std::size_t Read(void*, std::size_t) override { return 0; }
    std::size_t Write(const void*, std::size_t count) override { return count; }
};

// An output file that appears under its name only when Commit is called.
class AtomicFile {
public:
    AtomicFile(const std::string& path, bool force) : path_(path)
    {
        struct stat st;
        if (::stat(path.c_str(), &st) == 0) {
            if (!force) Fail("出力ファイルが既にあります（上書きするには -f）: " + path);
            if (S_ISDIR(st.st_mode)) Fail("出力先がディレクトリです: " + path);
        }
        const auto slash = path.rfind('/');
        const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
        const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
        const std::string pattern = dir + "." + base + ".XXXXXX";
        if (pattern.size() >= sizeof gTempPath) Fail("出力ファイル名が長すぎます: " + path);
        std::memcpy(gTempPath, pattern.c_str(), pattern.size() + 1);
        fd_ = ::mkstemp(gTempPath);
        if (fd_ < 0) {
            gTempPath[0] = '\0';
            Fail("出力ファイルを作れません（" + Errno() + "）: " + path);
        }
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd_, 0666 & ~mask);
    }
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile()
    {
        if (fd_ >= 0) ::close(fd_);
        RemoveTemp();
    }

    int Fd() const { return fd_; }

    void Commit()
    {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) Fail("書き込みエラー（" + Errno() + "）: " + path_);
        if (::rename(gTempPath, path_.c_str()) != 0)
            Fail("出力ファイルを置けません（" + Errno() + "）: " + path_);
        gTempPath[0] = '\0';
    }

private:
    std::string path_;
    int fd_ = -1;  // owned until Commit
};

//--- Inputs

bool IsStdin(const std::string& name) { return name == "-"; }

Bytes ReadFd(int fd, std::size_t sizeHint)
{
    Bytes bytes;
    bytes.reserve(sizeHint);
    std::uint8_t chunk[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Fail("読み込みエラー（" + Errno() + "）");
        if (n == 0) break;
        if (bytes.size() + std::size_t(n) > kPackInputLimit) Fail("入力が大きすぎます（2^31 バイト以上）");
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
}

Bytes ReadInput(const std::string& name)
{
    if (IsStdin(name)) return ReadFd(STDIN_FILENO, 0);
    const int fd = ::open(name.c_str(), O_RDONLY);
    if (fd < 0) Fail("開けません（" + Errno() + "）");
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        Fail("ディレクトリです");
    }
    if (S_ISREG(st.st_mode) && std::uint64_t(st.st_size) >= kPackInputLimit) {
        ::close(fd);
        Fail("入力が大きすぎます（2^31 バイト以上）");
    }
    try {
        Bytes bytes = ReadFd(fd, S_ISREG(st.st_mode) ? std::size_t(st.st_size) : 0);
        ::close(fd);
        return bytes;
    } catch (...) {
        ::close(fd);
        throw;
    }
}

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

//--- Payloads

std::uint32_t Le32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// Reads a regular file where it lies, from any offset, without holding it.
class TFileSource final : public TStream {
public:
    explicit TFileSource(int fd) : fd_(fd) {}
    std::size_t Read(void* buffer, std::size_t count) override
    {
        auto* b = static_cast<std::uint8_t*>(buffer);
        std::size_t done = 0;
        while (done < count) {
            const ssize_t n = ::pread(fd_, b + done, std::min<std::size_t>(count - done, 1u << 30), off_t(offset_));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) Fail("読み込みエラー（" + Errno() + "）");
            if (n == 0) break;
            done += std::size_t(n);
            offset_ += std::uint64_t(n);
        }
        return done;
    }
    std::size_t Write(const void*, std::size_t) override { return 0; }

private:
    int fd_;  // not owned
    std::uint64_t offset_ = 0;
};

// A payload file to unpack, test or list. A regular file stays where it is
// and is read by the decoder straight into its own buffer (as often as
// needed), so that unpacking takes about the packed length in memory, not
// twice that; stdin or a pipe is read whole first.
class PayloadInput {
public:
    explicit PayloadInput(const std::string& name)
    {
        if (!IsStdin(name)) {
            fd_ = ::open(name.c_str(), O_RDONLY);
            if (fd_ < 0) Fail("開けません（" + Errno() + "）");
            struct stat st;
            if (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
                ::close(fd_);
                Fail("ディレクトリです");
            }
            if (S_ISREG(st.st_mode)) {
                regular_ = true;
                size_ = std::uint64_t(st.st_size);
                TFileSource head(fd_);
                headSize_ = head.Read(head_, sizeof head_);
                return;
            }
        }
        bytes_ = IsStdin(name) ? ReadFd(STDIN_FILENO, 0) : ReadFd(fd_, 0);
        size_ = bytes_.size();
        headSize_ = std::min(bytes_.size(), sizeof head_);
        std::memcpy(head_, bytes_.data(), headSize_);
    }
    PayloadInput(const PayloadInput&) = delete;
    PayloadInput& operator=(const PayloadInput&) = delete;
    ~PayloadInput()
    {
        if (fd_ >= 0) ::close(fd_);
    }

    std::uint64_t Size() const { return size_; }
    // The header bytes, as many as the file has up to 16.
    std::size_t HeadSize() const { return headSize_; }
    const std::uint8_t* Head() const { return head_; }

    // The header, checked against the file's size: a payload file holds
    // exactly one payload.
    payload::PayloadHeader CheckedHeader() const
    {
        if (headSize_ < payload::kHeaderSize)
            Fail("ペイロードではありません（" + std::to_string(size_) + " バイトしかなく、ヘッダの 16 バイトに足りません）");
        if (head_[0] != payload::kMagic0 || head_[1] != payload::kMagic1)
            Fail("ペイロードではありません（マジックが YB ではありません）");
        const std::uint32_t packed = Le32(head_ + payload::kPackedLengthOffset);
        const std::uint64_t want = std::uint64_t(payload::kHeaderSize) + packed;
        if (size_ < want)
            Fail("ペイロードが途中で切れています（パック長 " + std::to_string(packed) + " バイトのうち " +
                 std::to_string(size_ - payload::kHeaderSize) + " バイトしかありません）");
        if (size_ > want)
            Fail("ペイロードの後ろに余分なデータがあります（" + std::to_string(size_ - want) + " バイト）");
        return payload::ParseHeader(head_);
    }

    // A stream over the whole file from its first byte.
    std::unique_ptr<TStream> Open() const
    {
        if (regular_) return std::make_unique<TFileSource>(fd_);
        return std::make_unique<TBytesReadStream>(bytes_);
    }

private:
    int fd_ = -1;
    bool regular_ = false;
    std::uint64_t size_ = 0;
    Bytes bytes_;  // a file that is not a regular one, whole
    std::uint8_t head_[payload::kHeaderSize] = {};
    std::size_t headSize_ = 0;
};

// Decodes the payload file `file` into `target` and insists that its items
// produce exactly the declared length and use exactly the stream's bytes.
void Decode(const PayloadInput& file, TStream& target)
{
    file.CheckedHeader();
    const std::unique_ptr<TStream> source = file.Open();
    UnpackReport report;
    UnpackPayload(*source, target, &report);
    if (!report.ProducedExactly())
        Fail("ペイロードが壊れています（展開長 " + std::to_string(report.unpackedLength) +
             " バイトの宣言に対して " + std::to_string(report.produced) + " バイトになりました）");
    if (!report.ConsumedExactly())
        Fail("ペイロードが壊れています（パック長 " + std::to_string(report.packedLength) +
             " バイトのうち項目が使ったのは " + std::to_string(report.consumed) + " バイトです）");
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
        Fail("拡張子が .yb ではありません（出力名は -o で指定してください）");
    return input.substr(0, input.size() - kSuffix.size());
}

bool WritesStdout(const Options& options, const std::string& input)
{
    return options.toStdout || (IsStdin(input) && options.output.empty());
}

void Say(const Options& options, int level, const std::string& line)
{
    if (options.verbosity >= level) std::fprintf(stderr, "%s\n", line.c_str());
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Packs or unpacks one input into its output file or stdout.
void Convert(const Options& options, const std::string& input)
{
    const bool toStdout = WritesStdout(options, input);
    const std::string output = toStdout ? std::string() : OutputName(options, input);
    if (toStdout && options.mode == Mode::Pack && ::isatty(STDOUT_FILENO) && !options.force)
        Fail("端末にはペイロードを書きません（-o か -c とリダイレクトを使うか、-f で強制）");
    if (!toStdout && !IsStdin(input) && SameFile(input, output)) Fail("入力と出力が同じファイルです");

    const auto started = std::chrono::steady_clock::now();
    std::uint64_t inSize = 0, outSize = 0;

    if (options.mode == Mode::Pack) {
        const Bytes data = ReadInput(input);
        inSize = data.size();
        const Bytes packed = PackPayload(data, options.level);
        outSize = packed.size();
        if (toStdout) {
            WriteAll(STDOUT_FILENO, packed.data(), packed.size());
        } else {
            AtomicFile file(output, options.force);
            WriteAll(file.Fd(), packed.data(), packed.size());
            file.Commit();
        }
    } else {
        const PayloadInput data(input);
        inSize = data.Size();
        if (toStdout) {
            // Checked whole before anything reaches stdout: decoded once for
            // nothing, then again for stdout.
            TNullStream check;
            Decode(data, check);
            TFdStream target(STDOUT_FILENO);
            Decode(data, target);
        } else {
            AtomicFile file(output, options.force);
            TFdStream target(file.Fd());
            Decode(data, target);
            file.Commit();
        }
        outSize = Le32(data.Head() + payload::kUnpackedLengthOffset);
    }

    // A summary per file, except in a pipe, where it would only be noise.
    const int summaryLevel = toStdout ? 2 : 1;
    const std::string shown = IsStdin(input) ? std::string("stdin") : input;
    const std::string where = toStdout ? std::string("stdout") : output;
    if (options.mode == Mode::Pack)
        Say(options, summaryLevel, shown + ": " + std::to_string(inSize) + " -> " + std::to_string(outSize) +
                                       " バイト (" + Percent(outSize, inSize) + ", " + where + ")");
    else
        Say(options, summaryLevel, shown + ": " + std::to_string(outSize) + " バイトに展開 (" + where + ")");
    char timing[64];
    std::snprintf(timing, sizeof timing, "%.3f 秒", Seconds(started));
    Say(options, 2, shown + ": " + timing);
}

void Test(const Options& options, const std::string& input)
{
    const PayloadInput file(input);
    TNullStream target;
    Decode(file, target);
    Say(options, 2, (IsStdin(input) ? std::string("stdin") : input) + ": OK (" +
                        std::to_string(Le32(file.Head() + payload::kUnpackedLengthOffset)) + " バイト)");
}

void List(const Options&, const std::string& input, bool& headerShown)
{
    const PayloadInput file(input);
    if (file.HeadSize() < payload::kHeaderSize) Fail("ペイロードではありません（ヘッダの 16 バイトに足りません）");
    std::uint8_t bytes[payload::kHeaderSize];
    std::memcpy(bytes, file.Head(), payload::kHeaderSize);
    const payload::PayloadHeader h = payload::ParseHeader(bytes);
    if (!headerShown) {
        std::printf("%-5s %-6s %12s %12s %10s %8s  %s\n", "magic", "format", "packed", "unpacked", "reserved",
                    "ratio", "file");
        headerShown = true;
    }
    auto shown = [](std::uint8_t c) { return c >= 0x20 && c < 0x7F ? char(c) : '?'; };
    std::printf("%c%c    %02X %02X  %12u %12u %10u %8s  %s\n", shown(h.magic[0]), shown(h.magic[1]), h.format[0],
                h.format[1], h.packedLength, h.unpackedLength, h.reserved,
                Ratio(h.unpackedLength, file.Size()).c_str(), IsStdin(input) ? "stdin" : input.c_str());
    std::fflush(stdout);
    file.CheckedHeader();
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
    const Bytes data = ReadInput(input);
    const int last = std::max(options.level, options.lastLevel);
    const std::string shown = IsStdin(input) ? std::string("stdin") : input;
    TBufferStream target(data.size());
    for (int level = options.level; level <= last; ++level) {
        Bytes packed;
        const double packTime = MedianSeconds(options.benchRuns, [&] { packed = PackPayload(data, level); });
        const double unpackTime = MedianSeconds(options.benchRuns, [&] {
            TBytesReadStream source(packed);
            target.Rewind();
            UnpackPayload(source, target);
        });
        if (!target.Holds(data))
            Fail("ベンチマークで展開結果が元と一致しません（レベル " + std::to_string(level) + "）");
        const double mb = double(data.size()) / 1e6;
        std::printf("-%d %-24s : %10zu -> %10zu (x%s), %8.2f MB/s, %8.1f MB/s\n", level, shown.c_str(),
                    data.size(), packed.size(), Ratio(data.size(), packed.size()).c_str(), mb / packTime,
                    mb / unpackTime);
        std::fflush(stdout);
    }
}

//--- Arguments

int LevelDigit(std::string_view arg, std::size_t& i, std::string_view what)
{
    if (i + 1 >= arg.size() || arg[i + 1] < '1' || arg[i + 1] > '9')
        Fail(std::string(what) + " には 1 から 9 の数字が続きます: " + std::string(arg));
    return arg[++i] - '0';
}

Options ParseArguments(int argc, char** argv)
{
    Options o;
    bool filesOnly = false;
    bool modeSet = false;
    auto setMode = [&](Mode mode) {
        if (modeSet && o.mode != mode) Fail("-d, -z, -t, -l, -b は 1 つだけ指定できます");
        o.mode = mode;
        modeSet = true;
    };
    for (int a = 1; a < argc; ++a) {
        const std::string_view arg = argv[a];
        if (filesOnly || arg == "-" || arg.size() < 2 || arg[0] != '-') {
            o.files.emplace_back(arg);
            continue;
        }
        if (arg == "--") { filesOnly = true; continue; }
        if (arg == "--help") { o.mode = Mode::Help; return o; }
        if (arg == "--version") { o.mode = Mode::Version; return o; }
        if (arg == "--stdout") { o.toStdout = true; continue; }
        if (arg == "--force") { o.force = true; continue; }
        if (arg == "--quiet") { o.verbosity = 0; continue; }
        if (arg == "--verbose") { o.verbosity = 2; continue; }
        if (arg == "--keep") continue;
        if (arg == "--decompress" || arg == "--uncompress") { setMode(Mode::Unpack); continue; }
        if (arg == "--compress") { setMode(Mode::Pack); continue; }
        if (arg == "--test") { setMode(Mode::Test); continue; }
        if (arg == "--list") { setMode(Mode::List); continue; }
        if (arg.starts_with("--")) Fail("不明なオプションです: " + std::string(arg));
        for (std::size_t i = 1; i < arg.size(); ++i) {
            const char c = arg[i];
            if (c >= '1' && c <= '9') { o.level = c - '0'; continue; }
            switch (c) {
            case 'd': setMode(Mode::Unpack); break;
            case 'z': setMode(Mode::Pack); break;
            case 't': setMode(Mode::Test); break;
            case 'l': setMode(Mode::List); break;
            case 'b':
                setMode(Mode::Bench);
                if (i + 1 < arg.size() && arg[i + 1] >= '1' && arg[i + 1] <= '9') o.level = arg[++i] - '0';
                break;
            case 'e': o.lastLevel = LevelDigit(arg, i, "-e"); break;
            case 'i': {
                std::size_t j = i + 1;
                int runs = 0;
                while (j < arg.size() && arg[j] >= '0' && arg[j] <= '9' && runs < 1000) runs = runs * 10 + (arg[j++] - '0');
                if (j == i + 1 || runs < 1) Fail("-i には 1 以上の回数が続きます: " + std::string(arg));
                o.benchRuns = runs;
                i = j - 1;
                break;
            }
            case 'c': o.toStdout = true; break;
            case 'f': o.force = true; break;
            case 'k': break;
            case 'q': o.verbosity = 0; break;
            case 'v': o.verbosity = 2; break;
            case 'h': o.mode = Mode::Help; return o;
            case 'V': o.mode = Mode::Version; return o;
            case 'o':
                if (i + 1 < arg.size()) {
                    o.output = std::string(arg.substr(i + 1));
                } else if (a + 1 < argc) {
                    o.output = argv[++a];
                } else {
                    Fail("-o には出力ファイル名が続きます");
                }
                if (o.output.empty()) Fail("-o の出力ファイル名が空です");
                i = arg.size();
                break;
            default: Fail("不明なオプションです: -" + std::string(1, c));
            }
        }
    }
    if (o.files.empty()) o.files.emplace_back("-");
    if (!o.output.empty() && o.files.size() > 1) Fail("-o は入力が 1 つのときだけ使えます");
    if (!o.output.empty() && o.toStdout) Fail("-o と -c は同時に使えません");
    if (std::count(o.files.begin(), o.files.end(), "-") > 1) Fail("標準入力は 1 回しか読めません");
    return o;
}

// Runs `options` over every input; a failing input is reported and the
// others still run.
int Run(const Options& options)
{
    if (options.mode == Mode::Help) {
        std::printf(kUsageText, kPackLevelDefault);
        return 0;
    }
    if (options.mode == Mode::Version) {
        std::printf("ybpack %s\n", YB_VERSION);
        return 0;
    }
    int status = 0;
    bool listHeaderShown = false;
    for (const std::string& input : options.files) {
        try {
            if (IsStdin(input) && ::isatty(STDIN_FILENO))
                Fail("端末からは読みません（ファイル名を指定するか、リダイレクトしてください）");
            switch (options.mode) {
            case Mode::Pack:
            case Mode::Unpack: Convert(options, input); break;
            case Mode::Test: Test(options, input); break;
            case Mode::List: List(options, input, listHeaderShown); break;
            case Mode::Bench: Bench(options, input); break;
            default: break;
            }
        } catch (const Exception& e) {
            std::fprintf(stderr, "ybpack: %s: %s\n", IsStdin(input) ? "stdin" : input.c_str(), e.what());
            status = 1;
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "ybpack: %s: メモリが不足しています\n", IsStdin(input) ? "stdin" : input.c_str());
            status = 1;
        }
    }
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    ::signal(SIGINT, OnSignal);
    ::signal(SIGTERM, OnSignal);
    ::signal(SIGHUP, OnSignal);
    ::signal(SIGPIPE, SIG_IGN);
    try {
        return Run(ParseArguments(argc, argv));
    } catch (const Exception& e) {
        std::fprintf(stderr, "ybpack: %s（ybpack -h で使い方）\n", e.what());
        return 1;
    }
}
