// The tools' platform layer on POSIX (Platform.h): descriptors, signals,
// and outputs written as unnamed files (O_TMPFILE) linked in at the end, or
// as locked named temporaries where the file system has no unnamed files.
#include "Platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ToolSupport.h"
#include "ToolTexts.h"

namespace {

// The named temporary being written, removed by the signal handler too.
char gTempPath[4096] = "";

void ForgetTemporary() { gTempPath[0] = '\0'; }

void RemoveTemporary()
{
    if (gTempPath[0] != '\0') ::unlink(gTempPath);
    ForgetTemporary();
}

void RememberTemporary(const std::string& path) { std::memcpy(gTempPath, path.c_str(), path.size() + 1); }

int Fd(FileHandle file) { return int(file); }

std::int64_t Nanoseconds(const struct timespec& t) { return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

struct timespec Timespec(std::int64_t ns)
{
    struct timespec t;
    t.tv_sec = time_t(ns / 1'000'000'000);
    t.tv_nsec = long(ns % 1'000'000'000);
    if (t.tv_nsec < 0) {
        t.tv_nsec += 1'000'000'000;
        --t.tv_sec;
    }
    return t;
}

void FromStat(const struct stat& st, FileStatus& status)
{
    status.regular = S_ISREG(st.st_mode);
    status.directory = S_ISDIR(st.st_mode);
    status.size = std::uint64_t(st.st_size);
    status.device = std::uint64_t(st.st_dev);
    status.file = std::uint64_t(st.st_ino);
    status.mode = std::uint32_t(st.st_mode & 07777);
    status.accessTime = Nanoseconds(st.st_atim);
    status.writeTime = Nanoseconds(st.st_mtim);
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

//--- Handles and status

FileHandle StdinHandle() { return STDIN_FILENO; }
FileHandle StdoutHandle() { return STDOUT_FILENO; }
FileHandle StderrHandle() { return STDERR_FILENO; }

std::string LastError() { return std::strerror(errno); }

//--- Process

std::vector<std::string> ToolArguments(int argc, char** argv) { return {argv, argv + argc}; }

std::string ExecutablePath()
{
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) Fail(Say(Text::CannotOpen, {LastError()}));
    return std::string(path, std::size_t(n));
}

bool UserLanguageIsJapanese() { return LocaleVariablesSayJapanese() == 1; }

void RemoveTemporaryOnInterrupt()
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(sig, OnSignal);
}

//--- Files

FileHandle OpenForReading(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return fd < 0 ? kNoFile : fd;
}

void CloseFile(FileHandle file) { ::close(Fd(file)); }

bool GetStatus(FileHandle file, FileStatus& status)
{
    struct stat st;
    if (::fstat(Fd(file), &st) != 0) return false;
    FromStat(st, status);
    return true;
}

bool GetPathStatus(const std::string& path, FileStatus& status)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    FromStat(st, status);
    return true;
}

bool IsSameFile(const std::string& a, const std::string& b)
{
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool IsTerminal(FileHandle file) { return ::isatty(Fd(file)) != 0; }

std::ptrdiff_t ReadSome(FileHandle file, void* buffer, std::size_t count)
{
    for (;;) {
        const ssize_t n = ::read(Fd(file), buffer, std::min<std::size_t>(count, 1u << 30));
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

std::ptrdiff_t ReadAt(FileHandle file, std::uint64_t offset, void* buffer, std::size_t count)
{
    for (;;) {
        const ssize_t n = ::pread(Fd(file), buffer, std::min<std::size_t>(count, 1u << 30), off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

void WriteAll(FileHandle file, const std::uint8_t* bytes, std::size_t count)
{
    while (count != 0) {
        const ssize_t n = ::write(Fd(file), bytes, std::min<std::size_t>(count, 1u << 30));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EPIPE) {
            // The reader has gone: end as the signal would, without a word.
            RemoveTemporary();
            ::signal(SIGPIPE, SIG_DFL);
            ::raise(SIGPIPE);
        }
        if (n <= 0) Fail(Say(Text::WriteError, {LastError()}));
        bytes += n;
        count -= std::size_t(n);
    }
}

void WriteText(FileHandle file, std::string_view text)
{
    WriteAll(file, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool MakeDirectory(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST; }

std::size_t FolderPartLength(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

//--- Outputs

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

OutputFile::OutputFile(const std::string& path, bool force, const FileStatus* like) : path_(path), force_(force)
{
    CheckOutputName(path, force);
    const std::size_t folder = FolderPartLength(path);
    dir_ = folder == 0 ? std::string("./") : path.substr(0, folder);
    const std::string base = path.substr(folder);
    if (dir_.size() + base.size() + 32 >= sizeof gTempPath) Fail(Say(Text::OutputNameTooLong, {path}));
    RemoveStaleTemporaries(dir_);

    mode_t mode;
    if (like != nullptr) {
        like_ = *like;
        hasLike_ = true;
        mode = mode_t(like->mode & 0777);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }

    // An unnamed file leaves nothing behind whatever happens to the process.
    // YBPACK_NO_TMPFILE makes the named way be taken, as on file systems
    // without unnamed files, for the tests.
    int fd = -1;
    if (std::getenv("YBPACK_NO_TMPFILE") == nullptr) {
        fd = ::open(dir_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) {
            unnamed_ = true;
            // Held for the moment at Commit when it has a temporary name.
            ::flock(fd, LOCK_EX);
        } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            Fail(Say(Text::CannotCreateOutput, {LastError(), path}));
        }
    }
    if (!unnamed_) {
        // A named temporary, locked while it is written; one that a stale
        // sweep took away between its creation and the lock is made anew.
        for (int attempt = 0; fd < 0; ++attempt) {
            RememberTemporary(dir_ + "." + base + ".ybpack-tmp.XXXXXX");
            fd = ::mkostemp(gTempPath, O_CLOEXEC);
            if (fd < 0) {
                ForgetTemporary();
                Fail(Say(Text::CannotCreateOutput, {LastError(), path}));
            }
            if (::flock(fd, LOCK_EX) == 0 && SameInode(fd, gTempPath)) break;
            ::close(fd);
            fd = -1;
            if (attempt == 100) Fail(Say(Text::CannotCreateOutput, {LastError(), path}));
        }
    }
    file_ = fd;
    if (::fchmod(fd, mode) != 0) Fail(Say(Text::CannotCreateOutput, {LastError(), path}));
}

OutputFile::~OutputFile()
{
    if (file_ != kNoFile) ::close(Fd(file_));
    RemoveTemporary();
}

void OutputFile::Sync()
{
    if (::fsync(Fd(file_)) != 0) Fail(Say(Text::WriteError, {LastError()}));
}

void OutputFile::Commit()
{
    if (hasLike_) {
        const struct timespec times[2] = {Timespec(like_.accessTime), Timespec(like_.writeTime)};
        ::futimens(Fd(file_), times);
    }
    if (unnamed_)
        PlaceUnnamed();
    else
        PlaceNamed();
    // The lock goes only now: a named temporary is never unlocked under its name.
    const int fd = Fd(file_);
    file_ = kNoFile;
    if (::close(fd) != 0) Fail(Say(Text::WriteError, {LastError()}));
}

void OutputFile::PlaceNamed()
{
    if (force_) {
        if (::rename(gTempPath, path_.c_str()) != 0) Fail(Say(Text::CannotPlaceOutput, {LastError(), path_}));
    } else if (::renameat2(AT_FDCWD, gTempPath, AT_FDCWD, path_.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST) Fail(Say(Text::OutputExists, {path_}));
        if (errno != EINVAL && errno != ENOSYS) Fail(Say(Text::CannotPlaceOutput, {LastError(), path_}));
        // A file system without the flag: a new link refuses an existing name too.
        if (::link(gTempPath, path_.c_str()) != 0) {
            if (errno == EEXIST) Fail(Say(Text::OutputExists, {path_}));
            Fail(Say(Text::CannotPlaceOutput, {LastError(), path_}));
        }
        ::unlink(gTempPath);
    }
    ForgetTemporary();
}

void OutputFile::PlaceUnnamed()
{
    if (!force_) {
        if (LinkUnnamed(Fd(file_), path_)) return;
        if (errno == EEXIST) Fail(Say(Text::OutputExists, {path_}));
        Fail(Say(Text::CannotPlaceOutput, {LastError(), path_}));
    }
    // Replacing takes a name of its own first, then one rename.
    const std::string base = path_.substr(FolderPartLength(path_));
    for (;;) {
        const std::string name = TemporaryName(dir_, base);
        if (LinkUnnamed(Fd(file_), name)) {
            RememberTemporary(name);
            break;
        }
        if (errno != EEXIST) Fail(Say(Text::CannotPlaceOutput, {LastError(), path_}));
    }
    PlaceNamed();
}
