// The tools' shared plumbing (ToolSupport.h): the failure path, inputs read
// whole, output files placed in one step, and the signal handler that takes
// a named temporary with it.
#include "ToolSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>

#include "Exceptions.h"
#include "Pack.h"
#include "ToolTexts.h"
#include "Unpack.h"

namespace {

//--- Temporary names

constexpr const char kTempMark[] = ".ybpack-tmp.";
constexpr std::size_t kTempSuffixLength = 6;

// The named temporary being written, removed by the signal handler too.
char gTempPath[4096] = "";

void ForgetTemporary() { gTempPath[0] = '\0'; }

void RemoveTemporary()
{
    if (gTempPath[0] != '\0') ::unlink(gTempPath);
    ForgetTemporary();
}

bool IsTemporaryName(std::string_view name)
{
    const std::size_t mark = name.rfind(kTempMark);
    return name.size() > 1 && name[0] == '.' && mark != std::string_view::npos && mark > 1 &&
           name.size() == mark + std::strlen(kTempMark) + kTempSuffixLength;
}

std::string RandomSuffix()
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937 random{std::random_device{}()};
    std::string suffix;
    for (std::size_t i = 0; i < kTempSuffixLength; ++i) suffix += kLetters[random() % (sizeof kLetters - 1)];
    return suffix;
}

bool SameInode(int fd, const char* path)
{
    struct stat a, b;
    return ::fstat(fd, &a) == 0 && ::lstat(path, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Links the unnamed file `fd` in as `path`; false with errno when refused.
bool LinkUnnamed(int fd, const std::string& path)
{
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != ENOENT || ::access("/proc/self/fd", F_OK) == 0) return false;
    // Without /proc: by the descriptor itself (needs the privilege to).
    return ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0;
}

// A signal that ends the run takes the named temporary with it, then ends
// the process as the signal would have (a closed pipe too: quietly).
extern "C" void OnSignal(int sig)
{
    if (gTempPath[0] != '\0') ::unlink(gTempPath);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

}  // namespace

//--- Failure

std::string Errno() { return std::strerror(errno); }

void Fail(const std::string& message) { throw Exception(message); }

int ReportFailure(std::string_view tool, std::string_view line)
{
    std::fprintf(stderr, "%.*s: %.*s\n", int(tool.size()), tool.data(), int(line.size()), line.data());
    return kFailureExit;
}

int RunTool(std::string_view tool, const std::function<int()>& body)
{
    UseLanguageOfLocale();
    RemoveTemporaryOnSignals();
    try {
        return body();
    } catch (const Exception& e) {
        return ReportFailure(tool, LibraryText(e.Message()));
    } catch (const std::bad_alloc&) {
        return ReportFailure(tool, Say(Text::OutOfMemory));
    }
}

void RemoveTemporaryOnSignals()
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(sig, OnSignal);
}

std::string ExecutablePath()
{
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) Fail(Say(Text::CannotOpen, {Errno()}));
    return std::string(path, std::size_t(n));
}

//--- Inputs

bool IsStdin(const std::string& name) { return name == "-"; }

std::size_t ReadUpTo(int fd, std::uint8_t* buffer, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd, buffer + done, std::min<std::size_t>(count - done, 1u << 30));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Fail(Say(Text::ReadError, {Errno()}));
        if (n == 0) break;
        done += std::size_t(n);
    }
    return done;
}

int OpenInput(const std::string& name, struct stat& status)
{
    const int fd = IsStdin(name) ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Fail(Say(Text::CannotOpen, {Errno()}));
    if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        if (fd != STDIN_FILENO) ::close(fd);
        Fail(Say(Text::IsDirectory));
    }
    return fd;
}

WholeInput ReadInput(const std::string& name, void (*progress)(std::uint64_t, void*), void* context)
{
    WholeInput input;
    const int fd = OpenInput(name, input.status);
    input.isFile = !IsStdin(name) && S_ISREG(input.status.st_mode);
    try {
        if (S_ISREG(input.status.st_mode)) {
            if (std::uint64_t(input.status.st_size) >= kPackInputLimit) Fail(Say(Text::InputTooLarge));
            input.bytes.reserve(std::size_t(input.status.st_size));
        }
        std::uint8_t chunk[1 << 16];
        for (;;) {
            const std::size_t n = ReadUpTo(fd, chunk, sizeof chunk);
            if (input.bytes.size() + n >= kPackInputLimit) Fail(Say(Text::InputTooLarge));
            input.bytes.insert(input.bytes.end(), chunk, chunk + n);
            if (progress) progress(input.bytes.size(), context);
            if (n < sizeof chunk) break;
        }
    } catch (...) {
        if (fd != STDIN_FILENO) ::close(fd);
        throw;
    }
    if (fd != STDIN_FILENO) ::close(fd);
    return input;
}

Bytes ReadWholeFile(const std::string& path)
{
    try {
        return ReadInput(path).bytes;
    } catch (const Exception& e) {
        Fail(path + ": " + e.Message());
    }
}

Sha256Digest CheckedDigest(const std::string& fileName, const Bytes& file, const std::string& payloadName,
                           const Bytes& packed)
{
    const Sha256Digest expected = Sha256::Of(file);
    TBytesReadStream source(packed);
    TNullStream sink;
    TSha256WriteStream hashed(sink);
    try {
        UnpackPayload(source, hashed);
    } catch (const Exception& e) {
        Fail(payloadName + ": " + LibraryText(e.Message()));
    }
    if (source.Position() != packed.size())
        Fail(payloadName + ": " + Say(Text::TrailingBytes, {std::to_string(packed.size() - source.Position())}));
    if (hashed.Finish() != expected)
        Fail(payloadName + ": " +
             Say(Text::DigestMismatch, {fileName, std::to_string(sink.Written()), std::to_string(file.size())}));
    return expected;
}

//--- Outputs

void WriteAll(int fd, const std::uint8_t* bytes, std::size_t count)
{
    while (count != 0) {
        const ssize_t n = ::write(fd, bytes, std::min<std::size_t>(count, 1u << 30));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EPIPE) {
            // The reader has gone: end as the signal would, without a word.
            RemoveTemporary();
            ::signal(SIGPIPE, SIG_DFL);
            ::raise(SIGPIPE);
        }
        if (n <= 0) Fail(Say(Text::WriteError, {Errno()}));
        bytes += n;
        count -= std::size_t(n);
    }
}

void CheckOutputName(const std::string& path, bool force)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) Fail(Say(Text::OutputIsDirectory, {path}));
    if (!force) Fail(Say(Text::OutputExists, {path}));
}

void RemoveStaleTemporaries(const std::string& dir)
{
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return;
    const int dfd = ::dirfd(d);
    while (const dirent* entry = ::readdir(d)) {
        if (!IsTemporaryName(entry->d_name)) continue;
        const int fd = ::openat(dfd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held, named;
        // Locked means a running ybpack is still writing it.
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dfd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino)
            ::unlinkat(dfd, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(d);
}

OutputFile::OutputFile(const std::string& path, bool force, const struct stat* like) : path_(path), force_(force)
{
    CheckOutputName(path, force);
    const auto slash = path.rfind('/');
    dir_ = slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (dir_.size() + base.size() + 32 >= sizeof gTempPath) Fail(Say(Text::OutputNameTooLong, {path}));
    RemoveStaleTemporaries(dir_);

    mode_t mode;
    if (like != nullptr) {
        like_ = *like;
        hasLike_ = true;
        mode = like->st_mode & 0777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }

    // An unnamed file leaves nothing behind whatever happens to the process.
    // YBPACK_NO_TMPFILE makes the named way be taken, as on file systems
    // without unnamed files, for the tests.
    if (std::getenv("YBPACK_NO_TMPFILE") == nullptr) {
        fd_ = ::open(dir_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            unnamed_ = true;
            // Held for the moment at Commit when it has a temporary name.
            ::flock(fd_, LOCK_EX);
        } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            Fail(Say(Text::CannotCreateOutput, {Errno(), path}));
        }
    }
    if (!unnamed_) {
        // A named temporary, locked while it is written; one that a stale
        // sweep took away between its creation and the lock is made anew.
        for (int attempt = 0; fd_ < 0; ++attempt) {
            const std::string pattern = dir_ + "." + base + kTempMark + "XXXXXX";
            std::memcpy(gTempPath, pattern.c_str(), pattern.size() + 1);
            fd_ = ::mkostemp(gTempPath, O_CLOEXEC);
            if (fd_ < 0) {
                ForgetTemporary();
                Fail(Say(Text::CannotCreateOutput, {Errno(), path}));
            }
            if (::flock(fd_, LOCK_EX) == 0 && SameInode(fd_, gTempPath)) break;
            ::close(fd_);
            fd_ = -1;
            if (attempt == 100) Fail(Say(Text::CannotCreateOutput, {Errno(), path}));
        }
    }
    if (::fchmod(fd_, mode) != 0) Fail(Say(Text::CannotCreateOutput, {Errno(), path}));
}

OutputFile::~OutputFile()
{
    if (fd_ >= 0) ::close(fd_);
    RemoveTemporary();
}

void OutputFile::Sync()
{
    if (::fsync(fd_) != 0) Fail(Say(Text::WriteError, {Errno()}));
}

void OutputFile::Commit()
{
    if (hasLike_) {
        const struct timespec times[2] = {like_.st_atim, like_.st_mtim};
        ::futimens(fd_, times);
    }
    if (unnamed_)
        PlaceUnnamed();
    else
        PlaceNamed();
    // The lock goes only now: a named temporary is never unlocked under its name.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) Fail(Say(Text::WriteError, {Errno()}));
}

void OutputFile::PlaceNamed()
{
    if (force_) {
        if (::rename(gTempPath, path_.c_str()) != 0) Fail(Say(Text::CannotPlaceOutput, {Errno(), path_}));
    } else if (::renameat2(AT_FDCWD, gTempPath, AT_FDCWD, path_.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST) Fail(Say(Text::OutputExists, {path_}));
        if (errno != EINVAL && errno != ENOSYS) Fail(Say(Text::CannotPlaceOutput, {Errno(), path_}));
        // A file system without the flag: a new link refuses an existing name too.
        if (::link(gTempPath, path_.c_str()) != 0) {
            if (errno == EEXIST) Fail(Say(Text::OutputExists, {path_}));
            Fail(Say(Text::CannotPlaceOutput, {Errno(), path_}));
        }
        ::unlink(gTempPath);
    }
    ForgetTemporary();
}

void OutputFile::PlaceUnnamed()
{
    if (!force_) {
        if (LinkUnnamed(fd_, path_)) return;
        if (errno == EEXIST) Fail(Say(Text::OutputExists, {path_}));
        Fail(Say(Text::CannotPlaceOutput, {Errno(), path_}));
    }
    // Replacing takes a name of its own first, then one rename.
    const auto slash = path_.rfind('/');
    const std::string base = slash == std::string::npos ? path_ : path_.substr(slash + 1);
    for (;;) {
        const std::string name = dir_ + "." + base + kTempMark + RandomSuffix();
        if (LinkUnnamed(fd_, name)) {
            std::memcpy(gTempPath, name.c_str(), name.size() + 1);
            break;
        }
        if (errno != EEXIST) Fail(Say(Text::CannotPlaceOutput, {Errno(), path_}));
    }
    PlaceNamed();
}

void WriteFileAtomically(const std::string& path, const Bytes& bytes)
{
    OutputFile file(path, true, nullptr);
    WriteAll(file.Fd(), bytes.data(), bytes.size());
    file.Commit();
}
