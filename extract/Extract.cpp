#include "extract/Extract.h"

#include <windows.h>

#include <algorithm>

#include "payload/PayloadFormat.h"
#include "payload/Unpack.h"
#include "win/CodePage.h"
#include "win/FileStream.h"
#include "win/Handles.h"
#include "win/Resources.h"

namespace {

// The digest resource of payload NAME is "NAME.SHA256".
constexpr const char kDigestSuffix[] = ".SHA256";

// The staged file is flushed to disk whenever this much more has been
// written: the flush before the file is put in place, which no progress
// call can interrupt, then never waits for more than this (a fraction of a
// second on a slow disk) however large the file.
constexpr std::uint64_t kFlushEvery = 32u << 20;

// Passes the decoder's pieces on to the staged file, flushes it every
// kFlushEvery bytes, and calls `progress` after each piece: the caller's
// chance to keep its window painted.
class TStagingStream final : public TStream {
public:
    TStagingStream(TFileStream& file, TFunctionRef<void()> progress) : file_(file), progress_(progress) {}
    std::size_t Read(void*, std::size_t) override { return 0; }
    std::size_t Write(const void* buffer, std::size_t count) override
    {
        std::size_t done = file_.Write(buffer, count);
        unflushed_ += done;
        if (unflushed_ >= kFlushEvery) {
            if (!file_.Flush()) done = 0;  // not on the disk: as good as not written
            unflushed_ = 0;
        }
        if (progress_) progress_();
        return done;
    }

private:
    TFileStream& file_;  // not owned
    TFunctionRef<void()> progress_;
    std::uint64_t unflushed_ = 0;
};

// Unpacks into `file`, checks the digest, then flushes and closes it.
TError FillStagedFile(TFileStream& file, const std::string& resourceName, const TPayload& payload,
                      TFunctionRef<void()> progress)
{
    TBytesReadStream source(payload.Packed);
    TStagingStream staging(file, progress);
    // Hashed on the way to the disk: the staged file is never read back.
    TSha256WriteStream hashed(staging);
    YB_RETURN_IF_FAILED(UnpackPayload(source, hashed));
    if (hashed.Finish() != payload.Digest) return TError(TErrorKind::DigestMismatch, resourceName);
    // On disk before anything is put in place.
    if (!file.Flush() || !file.Close()) return TErrorKind::WriteError;
    return {};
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

std::wstring SystemPath(const std::wstring& path)
{
    if (path.size() < MAX_PATH || path.starts_with(L"\\\\?\\")) return path;
    const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return path;
    std::wstring full(needed, L'\0');
    full.resize(::GetFullPathNameW(path.c_str(), needed, full.data(), nullptr));
    if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\")) return full;
    if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

TError CannotCreate(const std::wstring& path) { return TError(TErrorKind::CannotCreate, AnsiText(path)); }

// A read-only file or a directory in the target's place refuses, checked by
// attribute as the system does for every caller, administrators included;
// so do hidden and system files, which the platform's create of a new file
// over them refuses; and so does a file held open without sharing (the
// running game), which refuses to be opened for writing. A missing file is
// fine: it will be created.
TError CheckReplaceable(const std::wstring& targetPath)
{
    const DWORD attributes = ::GetFileAttributesW(targetPath.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (::GetLastError() == ERROR_FILE_NOT_FOUND) return {};
        return CannotCreate(targetPath);  // no such directory, or an invalid path
    }
    constexpr DWORD kRefused =
        FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    if (attributes & kRefused) return CannotCreate(targetPath);
    const TFileHandle file(::CreateFileW(targetPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return CannotCreate(targetPath);
    return {};
}

TError FindPayload(const std::string& name, TPayload& payload)
{
    const auto packed = FindResourceBytes(name.c_str());
    if (!packed) return TError(TErrorKind::ResourceNotFound, name);
    const std::string digestName = name + kDigestSuffix;
    const auto digest = FindResourceBytes(digestName.c_str());
    if (!digest) return TError(TErrorKind::ResourceNotFound, digestName);
    if (digest->size() != payload.Digest.size()) return TError(TErrorKind::DigestSize, digestName);
    std::copy(digest->begin(), digest->end(), payload.Digest.begin());

    payload.Packed = *packed;
    payload.UnpackedSize = 0;
    if (packed->size() >= payload::kHeaderSize) {
        std::uint8_t header[payload::kHeaderSize];
        std::copy_n(packed->begin(), payload::kHeaderSize, header);
        // A length of 2^31 or more is negative to the decoder, which makes nothing of it.
        const std::uint32_t unpacked = payload::ParseHeader(header).unpackedLength;
        if (unpacked < 0x80000000u) payload.UnpackedSize = unpacked;
    }
    return {};
}

TError StagePayload(const std::string& resourceName, const TPayload& payload, const std::wstring& stagedPath,
                    const std::wstring& targetPath, TFunctionRef<void()> progress)
{
    const std::wstring path = SystemPath(stagedPath);
    TFileHandle created(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!created) return CannotCreate(targetPath);
    TError error;
    {
        TFileStream file(std::move(created));
        error = FillStagedFile(file, resourceName, payload, progress);
    }  // closed: a file open without sharing cannot be deleted
    if (error) ::DeleteFileW(path.c_str());
    return error;
}
