// The Windows tests' files, one set for all of them: the test program's own
// resources, whole files read and written in one piece, a directory's names,
// a scratch directory per test, a file handle a test holds. Failures throw
// (a test that meets one fails); where a test asks whether a file is there
// at all, the answer is an empty optional instead. Paths are wide; an ANSI
// path is taken as the system's code page spells it. A directory may be
// named with or without its final separator.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Resources.h"

using Bytes = std::vector<std::uint8_t>;
using Names = std::vector<std::string>;

//--- The test program's resources

// The bytes of the test program's RT_RCDATA resource `name`.
inline std::span<const std::uint8_t> Resource(const char* name)
{
    const auto bytes = FindResourceBytes(name);
    if (!bytes) throw std::runtime_error(std::string("test resource missing: ") + name);
    return *bytes;
}

inline Bytes Raw(const char* name)
{
    const auto bytes = Resource(name);
    return Bytes(bytes.begin(), bytes.end());
}

//--- Names

// Between the ANSI code page and wide characters, as the tests' own
// directories and messages need it (the names they make are all spelled in
// code page 932).
inline std::wstring Wide(const std::string& ansi)
{
    std::wstring wide(ansi.size(), L'\0');
    wide.resize(std::size_t(MultiByteToWideChar(CP_ACP, 0, ansi.data(), int(ansi.size()), wide.data(),
                                                int(wide.size()))));
    return wide;
}

inline std::string Narrow(const std::wstring& wide)
{
    std::string ansi(wide.size() * 2, '\0');
    ansi.resize(std::size_t(WideCharToMultiByte(CP_ACP, 0, wide.data(), int(wide.size()), ansi.data(),
                                                int(ansi.size()), nullptr, nullptr)));
    return ansi;
}

// `name` inside `directory`, whether or not the directory ends with a separator.
inline std::wstring InDirectory(const std::wstring& directory, const std::wstring& name)
{
    const bool separated = !directory.empty() && (directory.back() == L'\\' || directory.back() == L'/');
    return directory + (separated ? L"" : L"\\") + name;
}

//--- Whole files

// The whole content of an open file, read from its start; nothing when it
// cannot be read.
inline std::optional<Bytes> ReadAll(HANDLE file)
{
    LARGE_INTEGER size{}, start{};
    if (!GetFileSizeEx(file, &size) || !SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return std::nullopt;
    Bytes bytes(std::size_t(size.QuadPart));
    DWORD done = 0;
    if (!bytes.empty() && (!ReadFile(file, bytes.data(), DWORD(bytes.size()), &done, nullptr) || done != bytes.size()))
        return std::nullopt;
    return bytes;
}

// The whole file; nothing when it is missing or cannot be read.
inline std::optional<Bytes> TryReadWhole(const std::wstring& path)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    auto bytes = ReadAll(file);
    CloseHandle(file);
    return bytes;
}

inline Bytes ReadWhole(const std::wstring& path)
{
    auto bytes = TryReadWhole(path);
    if (!bytes) throw std::runtime_error("cannot read " + Narrow(path));
    return std::move(*bytes);
}

// Writes `bytes` as the file's whole content, and dates its last change
// `written` when given.
inline void WriteWhole(const std::wstring& path, const Bytes& bytes, std::optional<FILETIME> written = std::nullopt)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + Narrow(path));
    DWORD done = 0;
    const bool ok = (bytes.empty() || (WriteFile(file, bytes.data(), DWORD(bytes.size()), &done, nullptr) &&
                                       done == bytes.size())) &&
                    (!written || SetFileTime(file, nullptr, nullptr, &*written));
    CloseHandle(file);
    if (!ok) throw std::runtime_error("cannot write " + Narrow(path));
}

// The file's size; nothing when there is no file to look at.
inline std::optional<std::uint64_t> FileSize(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    return (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

//--- Directories

// The names in `directory`, sorted: a temporary file left behind shows here.
inline Names Listing(const std::wstring& directory)
{
    Names names;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(InDirectory(directory, L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = Narrow(found.cFileName);
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

// Empties `directory`, folders inside included, whatever their names.
inline void RemoveContents(const std::wstring& directory)
{
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(InDirectory(directory, L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = found.cFileName, path = InDirectory(directory, name);
        if (name == L"." || name == L"..") continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            RemoveContents(path);
            RemoveDirectoryW(path.c_str());
        } else {
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(path.c_str());
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// The same for ANSI paths.
inline std::optional<Bytes> TryReadWhole(const std::string& path) { return TryReadWhole(Wide(path)); }
inline Bytes ReadWhole(const std::string& path) { return ReadWhole(Wide(path)); }
inline void WriteWhole(const std::string& path, const Bytes& bytes, std::optional<FILETIME> written = std::nullopt)
{
    WriteWhole(Wide(path), bytes, written);
}
inline std::optional<std::uint64_t> FileSize(const std::string& path) { return FileSize(Wide(path)); }
inline Names Listing(const std::string& directory) { return Listing(Wide(directory)); }
inline void RemoveContents(const std::string& directory) { RemoveContents(Wide(directory)); }

// A directory that one test has to itself: made in the system's temporary
// folder as "yb-<kind>-<process id>-<name>" ('/' of a parameterised test's
// name taken as '-'), or an existing empty one (a small disk). One of that
// name left by a run that was killed (Wine gives out process ids again) is
// emptied and taken over. Emptied when the object goes, and removed when it
// made it.
class ScratchDirectory {
public:
    ScratchDirectory(std::string_view kind, std::string name)
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        std::replace(name.begin(), name.end(), '/', '-');
        path_ = temp + Wide("yb-" + std::string(kind) + "-" + std::to_string(GetCurrentProcessId()) + "-" + name) +
                L"\\";
        if (!CreateDirectoryW(path_.c_str(), nullptr)) {
            if (GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("cannot make " + Narrow(path_));
            RemoveContents(path_);
        }
        made_ = true;
    }
    explicit ScratchDirectory(const std::wstring& existing) : path_(InDirectory(existing, L"")) {}
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    ~ScratchDirectory()
    {
        RemoveContents(path_);
        if (made_) RemoveDirectoryW(path_.c_str());
    }

    const std::wstring& Path() const { return path_; }  // ends with a backslash
    std::string AnsiPath() const { return Narrow(path_); }

private:
    std::wstring path_;
    bool made_ = false;
};

// A file handle that a test holds (as a running game holds its files),
// closed when the object goes or when the test lets it go.
class HeldFile {
public:
    explicit HeldFile(HANDLE file) : file_(file) {}
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    ~HeldFile() { Close(); }
    HANDLE Get() const { return file_; }
    bool Valid() const { return file_ != INVALID_HANDLE_VALUE; }
    void Close()
    {
        if (Valid()) CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE file_;  // owned
};
