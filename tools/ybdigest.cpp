// ybdigest FILE PAYLOAD -o OUT: writes the SHA-256 of FILE, 32 raw bytes,
// to OUT, the digest resource that SETUP.exe carries beside the payload.
// The extraction checks the unpacked bytes against it before the game's
// file is replaced.
//
// PAYLOAD must be FILE packed: it is unpacked here and its bytes hashed,
// and when they differ from FILE nothing is written, so that a payload
// that does not restore its file fails the build instead of the player's
// update. OUT appears only when complete. A failure prints one line,
// "ybdigest: NAME: fault", on stderr and exits with 1.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Exceptions.h"
#include "Sha256.h"
#include "Stream.h"
#include "Unpack.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr const char kUsageText[] = "使い方: ybdigest ファイル ペイロード -o 出力";

struct Failure {
    std::string name;
    std::string fault;
};

[[noreturn]] void Fail(const std::string& name, const std::string& fault) { throw Failure{name, fault}; }

std::string Errno() { return std::strerror(errno); }

Bytes ReadWhole(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) Fail(path, "開けません（" + Errno() + "）");
    Bytes bytes;
    std::uint8_t chunk[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const std::string reason = Errno();
            ::close(fd);
            Fail(path, "読み込みエラー（" + reason + "）");
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    ::close(fd);
    return bytes;
}

// Counts what is written and keeps nothing.
class TNullStream final : public TStream {
public:
    std::size_t Read(void*, std::size_t) override { return 0; }
    std::size_t Write(const void*, std::size_t count) override
    {
        written += count;
        return count;
    }
    std::uint64_t written = 0;
};

void WriteAtomically(const std::string& path, const Sha256Digest& digest)
{
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) Fail(path, "出力ファイルを作れません（" + Errno() + "）");
    const bool written = ::write(fd, digest.data(), digest.size()) == ssize_t(digest.size());
    const std::string reason = Errno();
    if (::close(fd) != 0 || !written) {
        ::unlink(temporary.c_str());
        Fail(path, "書き込みエラー（" + reason + "）");
    }
    ::chmod(temporary.c_str(), 0644);
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const std::string why = Errno();
        ::unlink(temporary.c_str());
        Fail(path, "出力ファイルを置けません（" + why + "）");
    }
}

void Run(const std::string& file, const std::string& payload, const std::string& output)
{
    const Bytes original = ReadWhole(file);
    const Sha256Digest expected = Sha256::Of(original);

    const Bytes packed = ReadWhole(payload);
    TBytesReadStream source(packed);
    TNullStream sink;
    TSha256WriteStream hashed(sink);
    try {
        UnpackPayload(source, hashed);
    } catch (const Exception& e) {
        Fail(payload, e.Message());
    }
    if (hashed.Finish() != expected)
        Fail(payload, "展開結果が " + file + " と一致しません（" + std::to_string(sink.written) + " バイト、元は " +
                          std::to_string(original.size()) + " バイト）");
    WriteAtomically(output, expected);
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> names;
    std::string output;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "-o" && a + 1 < argc) {
            output = argv[++a];
        } else if (arg == "-h" || arg == "--help") {
            std::printf("%s\n", kUsageText);
            return 0;
        } else {
            names.push_back(arg);
        }
    }
    if (names.size() != 2 || output.empty()) {
        std::fprintf(stderr, "ybdigest: %s\n", kUsageText);
        return 2;
    }
    try {
        Run(names[0], names[1], output);
        return 0;
    } catch (const Failure& f) {
        std::fprintf(stderr, "ybdigest: %s: %s\n", f.name.c_str(), f.fault.c_str());
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "ybdigest: %s: メモリが不足しています\n", names[1].c_str());
    }
    return 1;
}
