#include "Extract.h"

#include <windows.h>

#include <cstring>
#include <optional>
#include <span>

#include "Exceptions.h"
#include "Sha256.h"
#include "Unpack.h"

namespace {

constexpr const char kResourceNotFoundText[] = "%s リソースが見つかりません";
constexpr const char kCannotCreateText[] = "ファイル %s を作成できません";
constexpr const char kDigestMismatchText[] =
    "ペイロード %s が壊れています（展開したデータが SHA-256 の記録と一致しません）";
constexpr const char kDigestSizeText[] = "%s リソースが 32 バイトではありません";

// The digest resource of payload NAME is "NAME.SHA256".
constexpr const char kDigestSuffix[] = ".SHA256";

// The temporary files are "ybu" followed by up to four hexadecimal digits
// and ".tmp", as GetTempFileName makes them.
constexpr const char kTemporaryPrefix[] = "ybu";

[[noreturn]] void ThrowCannotCreate(const std::string& path)
{
    throw Exception(FormatMessageText(kCannotCreateText, path));
}

//--- TResourceStream: the payload bytes in the module's mapped resource memory

class TResourceStream final : public TStream {
public:
    explicit TResourceStream(const std::string& name)
    {
        HMODULE module = GetModuleHandleA(nullptr);
        HRSRC info = FindResourceA(module, name.c_str(), MAKEINTRESOURCEA(10) /* RT_RCDATA */);
        if (info) loaded_ = LoadResource(module, info);
        const void* bytes = loaded_ ? LockResource(loaded_) : nullptr;
        if (!bytes) throw Exception(FormatMessageText(kResourceNotFoundText, name));
        size_ = SizeofResource(module, info);
        bytes_.emplace(std::span(static_cast<const std::uint8_t*>(bytes), size_));
    }
    ~TResourceStream() override { FreeResource(loaded_); }

    std::size_t Read(void* buffer, std::size_t count) override { return bytes_->Read(buffer, count); }
    std::size_t Write(const void*, std::size_t) override { return 0; }  // read-only
    std::size_t Size() const { return size_; }

private:
    HGLOBAL loaded_ = nullptr;                // owned: LoadResource's handle
    std::size_t size_ = 0;
    std::optional<TBytesReadStream> bytes_;   // over the locked resource memory
};

//--- TFileStream: a file handle it owns

class TFileStream final : public TStream {
public:
    explicit TFileStream(HANDLE handle) : handle_(handle) {}
    ~TFileStream() override { Close(); }

    std::size_t Read(void* buffer, std::size_t count) override
    {
        DWORD done = 0;
        if (!ReadFile(handle_, buffer, DWORD(count), &done, nullptr)) return 0;
        return done;
    }
    std::size_t Write(const void* buffer, std::size_t count) override
    {
        DWORD done = 0;
        if (!WriteFile(handle_, buffer, DWORD(count), &done, nullptr)) return 0;  // none written
        return done;
    }
    bool Flush() { return FlushFileBuffers(handle_) != 0; }
    bool Close()
    {
        const bool ok = handle_ == INVALID_HANDLE_VALUE || CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
        return ok;
    }

private:
    HANDLE handle_;  // owned
};

// The target must be replaceable before anything is written for it. A
// read-only file or a directory in its place refuses (checked by attribute,
// as the system does for every caller, administrators included), and so does
// a file held open without sharing (the running game), which refuses to be
// opened for writing. A missing file is fine: it will be created.
void CheckReplaceable(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return;
        ThrowCannotCreate(path);  // no such directory, or an invalid path
    }
    if (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) ThrowCannotCreate(path);
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) ThrowCannotCreate(path);
    CloseHandle(handle);
}

// The digest that the build recorded for payload `name`.
Sha256Digest RecordedDigest(const std::string& name)
{
    const std::string digestName = name + kDigestSuffix;
    TResourceStream stream(digestName);
    Sha256Digest digest;
    if (stream.Size() != digest.size()) throw Exception(FormatMessageText(kDigestSizeText, digestName));
    stream.ReadBuffer(digest.data(), digest.size());
    return digest;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "ybu" and one to four hexadecimal digits before ".tmp", in any case: the
// names GetTempFileName gives our temporary files, and no other.
bool IsOwnTemporaryName(const char* name)
{
    const std::size_t length = std::strlen(name);
    if (length < 8 || length > 11) return false;
    if (_strnicmp(name, kTemporaryPrefix, 3) != 0 || _stricmp(name + length - 4, ".tmp") != 0) return false;
    for (std::size_t i = 3; i < length - 4; ++i)
        if (!IsHexDigit(name[i])) return false;
    return true;
}

// Removes the temporary files that an extraction into `directory` left
// behind when it was cut short (the process killed, the power gone). One
// that a running extraction still writes is open without sharing, refuses
// to be deleted and stays.
void RemoveStaleTemporaryFiles(const std::string& directory)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((directory + kTemporaryPrefix + "*.tmp").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        // The pattern also matches other names (and, on Windows, short
        // names of long ones): the long name decides.
        if (!(found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) &&
            IsOwnTemporaryName(found.cFileName))
            DeleteFileA((directory + found.cFileName).c_str());
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

}  // namespace

std::string DirectoryOf(const std::string& path)
{
    std::size_t cut = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        if (c == '\\' || c == '/' || c == ':') {
            cut = i + 1;
        } else if (IsDBCSLeadByte(static_cast<BYTE>(c)) && i + 1 < path.size()) {
            ++i;  // the trail byte may be 0x5C: it belongs to this character
        }
    }
    return path.substr(0, cut);
}

std::string PathInDirectory(const std::string& directory, const std::string& name)
{
    bool endsWithSeparator = false;
    for (std::size_t i = 0; i < directory.size(); ++i) {
        const char c = directory[i];
        endsWithSeparator = c == '\\' || c == '/';
        if (IsDBCSLeadByte(static_cast<BYTE>(c)) && i + 1 < directory.size()) ++i;
    }
    if (directory.empty() || endsWithSeparator) return directory + name;
    return directory + '\\' + name;
}

void ReplaceFileWith(const std::string& targetPath, const std::function<void(TStream& target)>& write)
{
    CheckReplaceable(targetPath);

    std::string directory = DirectoryOf(targetPath);
    RemoveStaleTemporaryFiles(directory);
    char temporary[MAX_PATH];
    if (!GetTempFileNameA(directory.empty() ? "." : directory.c_str(), "ybu", 0, temporary))
        ThrowCannotCreate(targetPath);

    try {
        HANDLE handle = CreateFileA(temporary, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) ThrowCannotCreate(targetPath);
        TFileStream file(handle);
        write(file);
        // On disk before it takes the target's place.
        if (!file.Flush() || !file.Close()) TStream::ThrowWriteError();
        if (!MoveFileExA(temporary, targetPath.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            ThrowCannotCreate(targetPath);
    } catch (...) {
        DeleteFileA(temporary);
        throw;
    }
}

void ExtractPayload(const std::string& resourceName, const std::string& targetPath)
{
    // The resources first: a missing payload or digest leaves the file
    // system untouched.
    TResourceStream source(resourceName);
    const Sha256Digest recorded = RecordedDigest(resourceName);
    ReplaceFileWith(targetPath, [&](TStream& target) {
        // Hashed on the way to the disk: the temporary file is never read back.
        TSha256WriteStream hashed(target);
        UnpackPayload(source, hashed);
        if (hashed.Finish() != recorded)
            throw EPayloadError(FormatMessageText(kDigestMismatchText, resourceName));
    });
}
