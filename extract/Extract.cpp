#include "Extract.h"

#include <windows.h>

#include <cwchar>
#include <span>

#include "CodePage.h"
#include "Exceptions.h"
#include "base/ErrorText.h"
#include "FileStream.h"
#include "Handles.h"
#include "Resources.h"
#include "Sha256.h"
#include "Texts.h"
#include "Unpack.h"

namespace {

// The digest resource of payload NAME is "NAME.SHA256".
constexpr const char kDigestSuffix[] = ".SHA256";

// The temporary files are "ybu" followed by one to four hexadecimal digits
// and ".tmp" (the names the platform's temp-name call gives, so that files
// left by earlier versions are recognised too).
constexpr wchar_t kTemporaryPrefix[] = L"ybu";
constexpr wchar_t kTemporarySuffix[] = L".tmp";
constexpr unsigned kTemporaryNames = 0x10000;  // four hexadecimal digits

[[noreturn]] void ThrowCannotCreate(const std::wstring& path)
{
    throw Exception(FormatMessageText(kCannotCreateText, AnsiText(path)));
}

// The digest that the build recorded for payload `name`.
Sha256Digest RecordedDigest(const std::string& name)
{
    const std::string digestName = name + kDigestSuffix;
    TResourceStream stream(digestName);
    Sha256Digest digest;
    if (stream.Size() != digest.size()) throw Exception(FormatMessageText(kDigestSizeText, digestName));
    if (stream.ReadBuffer(digest.data(), digest.size())) throw EReadError(kReadErrorText);
    return digest;
}

bool IsHexDigit(wchar_t c)
{
    return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
}

// "ybu" and one to four hexadecimal digits before ".tmp", in any case: the
// names of our temporary files, and no other.
bool IsOwnTemporaryName(const wchar_t* name)
{
    const std::size_t length = std::wcslen(name);
    if (length < 8 || length > 11) return false;
    if (_wcsnicmp(name, kTemporaryPrefix, 3) != 0 || _wcsicmp(name + length - 4, kTemporarySuffix) != 0)
        return false;
    for (std::size_t i = 3; i < length - 4; ++i)
        if (!IsHexDigit(name[i])) return false;
    return true;
}

// Removes the temporary files that an extraction into `directory` left
// behind when it was cut short (the process killed, the power gone). One
// that a running extraction still writes is open without sharing, refuses
// to be deleted and stays.
void RemoveStaleTemporaryFiles(const std::wstring& directory)
{
    WIN32_FIND_DATAW found;
    const TFindHandle search(FindFirstFileW((directory + kTemporaryPrefix + L"*" + kTemporarySuffix).c_str(), &found));
    if (!search) return;
    do {
        // The pattern also matches other names (and, on Windows, short
        // names of long ones): the long name decides.
        if (!(found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) &&
            IsOwnTemporaryName(found.cFileName))
            DeleteFileW((directory + found.cFileName).c_str());
    } while (FindNextFileW(search.Get(), &found));
}

// The name "ybu<number in hex>.tmp".
std::wstring TemporaryName(unsigned number)
{
    std::wstring digits;
    do {
        digits.insert(digits.begin(), L"0123456789abcdef"[number % 16]);
        number /= 16;
    } while (number != 0);
    return kTemporaryPrefix + digits + kTemporarySuffix;
}

// Creates a new temporary file in `directory` (L"": the current folder),
// open for reading and writing without sharing, and stores its path. A name
// that is taken (a file or folder of that name, another run's file) is never
// opened: the next one is tried, from a start that differs between runs.
// Returns an empty handle when none can be made.
TFileHandle CreateTemporaryFile(const std::wstring& directory, std::wstring& path)
{
    const unsigned start = GetTickCount() ^ (GetCurrentProcessId() << 4);
    for (unsigned tried = 0; tried < kTemporaryNames; ++tried) {
        path = directory + TemporaryName((start + tried) % kTemporaryNames);
        TFileHandle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file) return file;
        const DWORD error = GetLastError();
        const bool exists = GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
        const bool taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
                           (error == ERROR_ACCESS_DENIED && exists);
        if (!taken) break;  // the folder refuses new files: no other name will do
    }
    return TFileHandle();
}

}  // namespace

std::wstring DirectoryOf(const std::wstring& path)
{
    const std::size_t cut = path.find_last_of(L"\\/:");
    return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut + 1);
}

std::wstring PathInDirectory(const std::wstring& directory, const std::wstring& name)
{
    if (directory.empty() || directory.back() == L'\\' || directory.back() == L'/') return directory + name;
    return directory + L'\\' + name;
}

// A read-only file or a directory in the target's place refuses, checked by
// attribute as the system does for every caller, administrators included;
// so do hidden and system files, which the platform's create of a new file
// over them refuses; and so does a file held open without sharing (the
// running game), which refuses to be opened for writing. A missing file is
// fine: it will be created.
void CheckReplaceable(const std::wstring& targetPath)
{
    const DWORD attributes = GetFileAttributesW(targetPath.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND) return;
        ThrowCannotCreate(targetPath);  // no such directory, or an invalid path
    }
    constexpr DWORD kRefused =
        FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    if (attributes & kRefused) ThrowCannotCreate(targetPath);
    const TFileHandle file(CreateFileW(targetPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) ThrowCannotCreate(targetPath);
}

void CheckAllReplaceable(std::span<const std::wstring> targetPaths)
{
    for (const std::wstring& path : targetPaths) CheckReplaceable(path);
}

void ReplaceFileWith(const std::wstring& targetPath, TFunctionRef<void(TStream& target)> write)
{
    CheckReplaceable(targetPath);

    const std::wstring directory = DirectoryOf(targetPath);
    RemoveStaleTemporaryFiles(directory);
    std::wstring temporary;
    TFileHandle created = CreateTemporaryFile(directory, temporary);
    if (!created) ThrowCannotCreate(targetPath);

    try {
        TFileStream file(std::move(created));
        write(file);
        // On disk before it takes the target's place.
        if (!file.Flush() || !file.Close()) throw EWriteError(kWriteErrorText);
        if (!MoveFileExW(temporary.c_str(), targetPath.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            ThrowCannotCreate(targetPath);
    } catch (...) {
        DeleteFileW(temporary.c_str());
        throw;
    }
}

void ExtractPayload(const std::string& resourceName, const std::wstring& targetPath)
{
    // The resources first: a missing payload or digest leaves the file
    // system untouched.
    TResourceStream source(resourceName);
    const Sha256Digest recorded = RecordedDigest(resourceName);
    ReplaceFileWith(targetPath, [&](TStream& target) {
        // Hashed on the way to the disk: the temporary file is never read back.
        TSha256WriteStream hashed(target);
        if (const TError error = UnpackPayload(source, hashed)) throw Exception(ErrorMessage(error));
        if (hashed.Finish() != recorded)
            throw EPayloadError(FormatMessageText(kDigestMismatchText, resourceName));
    });
}

void ExtractPayload(const std::string& resourceName, const std::string& targetPath)
{
    ExtractPayload(resourceName, WideText(targetPath));
}
