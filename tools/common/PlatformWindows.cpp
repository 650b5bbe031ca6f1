// The tools' platform layer on Windows (Platform.h): handles, UTF-16 names,
// the console, and outputs written to a temporary beside the target
// (CREATE_NEW) that MoveFileExW puts in place.
//
// What an output takes from its input here is the last-write time only:
// the attributes are not copied, so that a packed copy of a read-only or
// hidden file is an ordinary file that a later -f can replace.
#include "Platform.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>

#include "ToolSupport.h"
#include "ToolTexts.h"

namespace {

// The named temporary being written (UTF-16), removed by the console's
// Ctrl-C handler too, which runs on a thread of its own.
wchar_t gTempPath[32768] = L"";

void ForgetTemporary() { gTempPath[0] = L'\0'; }

void RemoveTemporary()
{
    if (gTempPath[0] != L'\0') ::DeleteFileW(gTempPath);
    ForgetTemporary();
}

HANDLE Win(FileHandle file) { return reinterpret_cast<HANDLE>(file); }
FileHandle Tool(HANDLE handle)
{
    return handle == INVALID_HANDLE_VALUE || handle == nullptr ? kNoFile : reinterpret_cast<FileHandle>(handle);
}

std::wstring Wide(std::string_view text)
{
    if (text.empty()) return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(std::size_t(std::max(n, 0)), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), n);
    return wide;
}

std::string Utf8(std::wstring_view wide)
{
    if (wide.empty()) return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(std::size_t(std::max(n, 0)), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), text.data(), n, nullptr, nullptr);
    return text;
}

std::int64_t Int64(DWORD high, DWORD low) { return std::int64_t((std::uint64_t(high) << 32) | low); }

FILETIME FileTime(std::int64_t value)
{
    FILETIME t;
    t.dwLowDateTime = DWORD(std::uint64_t(value));
    t.dwHighDateTime = DWORD(std::uint64_t(value) >> 32);
    return t;
}

void FromInformation(const BY_HANDLE_FILE_INFORMATION& info, FileStatus& status)
{
    status.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    status.regular = !status.directory;
    status.size = std::uint64_t(Int64(info.nFileSizeHigh, info.nFileSizeLow));
    status.device = info.dwVolumeSerialNumber;
    status.file = std::uint64_t(Int64(info.nFileIndexHigh, info.nFileIndexLow));
    status.accessTime = Int64(info.ftLastAccessTime.dwHighDateTime, info.ftLastAccessTime.dwLowDateTime);
    status.writeTime = Int64(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime);
}

// The pipe's reader has gone.
bool IsClosedPipe(DWORD error)
{
    return error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED;
}

// Ctrl-C, Ctrl-Break, a closed console: the temporary goes, then the
// default handler ends the process.
BOOL WINAPI OnConsoleEvent(DWORD)
{
    if (gTempPath[0] != L'\0') ::DeleteFileW(gTempPath);
    return FALSE;
}

HANDLE OpenExisting(const std::string& path, DWORD access)
{
    // Backup semantics: a folder opens too, to be named as such.
    return ::CreateFileW(Wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

//--- Handles and status

FileHandle StdinHandle() { return Tool(::GetStdHandle(STD_INPUT_HANDLE)); }
FileHandle StdoutHandle() { return Tool(::GetStdHandle(STD_OUTPUT_HANDLE)); }
FileHandle StderrHandle() { return Tool(::GetStdHandle(STD_ERROR_HANDLE)); }

std::string LastError()
{
    const DWORD error = ::GetLastError();
    wchar_t* text = nullptr;
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                         FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring wide(text != nullptr ? text : L"", n);
    if (text != nullptr) ::LocalFree(text);
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ' ||
                             wide.back() == L'.' || wide.back() == L'\x3002'))
        wide.pop_back();
    if (wide.empty()) return "error " + std::to_string(error);
    return Utf8(wide);
}

//--- Process

std::vector<std::string> ToolArguments(int, char**)
{
    // The narrow argv is in the ANSI code page; the wide command line holds
    // every name as typed.
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> args;
    if (wide == nullptr) return args;
    for (int i = 0; i < count; ++i) args.push_back(Utf8(wide[i]));
    ::LocalFree(wide);
    return args;
}

std::string ExecutablePath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (n == 0) Fail(Say(Text::CannotOpen, {LastError()}));
        if (n < path.size()) return Utf8(std::wstring_view(path.data(), n));
        path.resize(path.size() * 2);
    }
}

bool UserLanguageIsJapanese()
{
    const int variables = LocaleVariablesSayJapanese();
    if (variables >= 0) return variables == 1;
    return PRIMARYLANGID(::GetUserDefaultUILanguage()) == LANG_JAPANESE;
}

void RemoveTemporaryOnInterrupt() { ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

//--- Files

FileHandle OpenForReading(const std::string& path) { return Tool(OpenExisting(path, GENERIC_READ)); }

void CloseFile(FileHandle file) { ::CloseHandle(Win(file)); }

bool GetStatus(FileHandle file, FileStatus& status)
{
    status = {};
    const DWORD type = ::GetFileType(Win(file));
    if (type != FILE_TYPE_DISK) return type != FILE_TYPE_UNKNOWN || ::GetLastError() == NO_ERROR;
    BY_HANDLE_FILE_INFORMATION info;
    if (::GetFileInformationByHandle(Win(file), &info)) {
        FromInformation(info, status);
        return true;
    }
    // A standard stream redirected from a file may answer only its size
    // (Wine's does); it is read as a regular file all the same.
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(Win(file), &size)) return false;
    status.regular = true;
    status.size = std::uint64_t(size.QuadPart);
    return true;
}

bool GetPathStatus(const std::string& path, FileStatus& status)
{
    const HANDLE file = OpenExisting(path, FILE_READ_ATTRIBUTES);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool known = GetStatus(Tool(file), status);
    ::CloseHandle(file);
    return known;
}

bool IsSameFile(const std::string& a, const std::string& b)
{
    FileStatus sa, sb;
    return GetPathStatus(a, sa) && GetPathStatus(b, sb) && sa.device == sb.device && sa.file == sb.file;
}

bool IsTerminal(FileHandle file)
{
    DWORD mode;
    return ::GetConsoleMode(Win(file), &mode) != 0;
}

std::ptrdiff_t ReadSome(FileHandle file, void* buffer, std::size_t count)
{
    DWORD n = 0;
    if (::ReadFile(Win(file), buffer, DWORD(std::min<std::size_t>(count, 1u << 30)), &n, nullptr))
        return std::ptrdiff_t(n);
    // The writer of a pipe has closed it: the end of the data.
    return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
}

std::ptrdiff_t ReadAt(FileHandle file, std::uint64_t offset, void* buffer, std::size_t count)
{
    OVERLAPPED at = {};
    at.Offset = DWORD(offset);
    at.OffsetHigh = DWORD(offset >> 32);
    DWORD n = 0;
    if (::ReadFile(Win(file), buffer, DWORD(std::min<std::size_t>(count, 1u << 30)), &n, &at))
        return std::ptrdiff_t(n);
    return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

void WriteAll(FileHandle file, const std::uint8_t* bytes, std::size_t count)
{
    while (count != 0) {
        DWORD n = 0;
        if (!::WriteFile(Win(file), bytes, DWORD(std::min<std::size_t>(count, 1u << 30)), &n, nullptr)) {
            if (IsClosedPipe(::GetLastError())) {
                // The reader has gone: end without a word, as on POSIX.
                RemoveTemporary();
                ::ExitProcess(kFailureExit);
            }
            Fail(Say(Text::WriteError, {LastError()}));
        }
        if (n == 0) Fail(Say(Text::WriteError, {LastError()}));
        bytes += n;
        count -= n;
    }
}

void WriteText(FileHandle file, std::string_view text)
{
    if (!IsTerminal(file)) {
        WriteAll(file, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        return;
    }
    // A console shows UTF-16 whatever its code page.
    const std::wstring wide = Wide(text);
    DWORD written = 0;
    for (std::size_t done = 0; done < wide.size(); done += written) {
        if (!::WriteConsoleW(Win(file), wide.data() + done, DWORD(std::min<std::size_t>(wide.size() - done, 8192)),
                             &written, nullptr) ||
            written == 0)
            return;
    }
}

bool RemoveFile(const std::string& path) { return ::DeleteFileW(Wide(path).c_str()) != 0; }

bool MakeDirectory(const std::string& path)
{
    if (::CreateDirectoryW(Wide(path).c_str(), nullptr)) return true;
    const DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::size_t FolderPartLength(const std::string& path)
{
    const auto separator = path.find_last_of("/\\:");
    return separator == std::string::npos ? 0 : separator + 1;
}

//--- Outputs

void CheckOutputName(const std::string& path, bool force)
{
    // The attributes of the name itself: a symbolic link is not followed.
    const DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        Fail(Say(Text::OutputIsDirectory, {path}));
    if (!force) Fail(Say(Text::OutputExists, {path}));
}

void RemoveStaleTemporaries(const std::string& dir)
{
    const std::wstring folder = Wide(dir);
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW((folder + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
            !IsTemporaryName(Utf8(found.cFileName)))
            continue;
        // Opened alone, it is held by nobody: a running tool keeps its
        // temporary open until it is in place. Closing removes it.
        const HANDLE stale = ::CreateFileW((folder + found.cFileName).c_str(), GENERIC_READ | DELETE, 0, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (stale != INVALID_HANDLE_VALUE) ::CloseHandle(stale);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
}

OutputFile::OutputFile(const std::string& path, bool force, const FileStatus* like) : path_(path), force_(force)
{
    CheckOutputName(path, force);
    const std::size_t folder = FolderPartLength(path);
    dir_ = folder == 0 ? std::string(".\\") : path.substr(0, folder);
    const std::string base = path.substr(folder);
    if (like != nullptr) {
        like_ = *like;
        hasLike_ = true;
    }
    RemoveStaleTemporaries(dir_);

    // A new name of its own beside the target, held open until it is in
    // place; shared for deletion only, so that the move and the Ctrl-C
    // handler can take it while it is open, and a stale sweep cannot.
    for (int attempt = 0; file_ == kNoFile; ++attempt) {
        const std::wstring temp = Wide(TemporaryName(dir_, base));
        if (temp.size() >= std::size(gTempPath)) Fail(Say(Text::OutputNameTooLong, {path}));
        const HANDLE file = ::CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            std::wmemcpy(gTempPath, temp.c_str(), temp.size() + 1);
            file_ = Tool(file);
        } else if (::GetLastError() != ERROR_FILE_EXISTS || attempt == 100) {
            Fail(Say(Text::CannotCreateOutput, {LastError(), path}));
        }
    }
}

OutputFile::~OutputFile()
{
    if (file_ != kNoFile) ::CloseHandle(Win(file_));
    RemoveTemporary();
}

void OutputFile::Sync()
{
    if (!::FlushFileBuffers(Win(file_))) Fail(Say(Text::WriteError, {LastError()}));
}

void OutputFile::Commit()
{
    if (hasLike_) {
        const FILETIME written = FileTime(like_.writeTime);
        ::SetFileTime(Win(file_), nullptr, nullptr, &written);
    }
    PlaceNamed();
    const HANDLE file = Win(file_);
    file_ = kNoFile;
    if (!::CloseHandle(file)) Fail(Say(Text::WriteError, {LastError()}));
}

void OutputFile::PlaceNamed()
{
    // Without -f the move refuses an existing name, in the same step.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (force_ ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!::MoveFileExW(gTempPath, Wide(path_).c_str(), flags)) {
        const DWORD error = ::GetLastError();
        if (!force_ && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS))
            Fail(Say(Text::OutputExists, {path_}));
        ::SetLastError(error);
        Fail(Say(Text::CannotPlaceOutput, {LastError(), path_}));
    }
    ForgetTemporary();
}
