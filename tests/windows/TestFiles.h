// Shared by the Windows tests: the test program's own resources and whole
// files, read and written in one piece. Failures throw, and the test fails.
// Paths are wide; an ANSI path is taken as the system's code page spells it.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "Resources.h"

using Bytes = std::vector<std::uint8_t>;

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

// Between the ANSI code page and wide characters, as the test's own
// directories and messages need it (the names it makes are all spelled in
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

inline Bytes ReadWhole(const std::wstring& path)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + Narrow(path));
    Bytes bytes(GetFileSize(h, nullptr));
    DWORD done = 0;
    const BOOL ok = bytes.empty() || ReadFile(h, bytes.data(), DWORD(bytes.size()), &done, nullptr);
    CloseHandle(h);
    if (!ok || done != bytes.size()) throw std::runtime_error("cannot read " + Narrow(path));
    return bytes;
}

inline void WriteWhole(const std::wstring& path, const Bytes& bytes)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + Narrow(path));
    DWORD done = 0;
    const BOOL ok = bytes.empty() || WriteFile(h, bytes.data(), DWORD(bytes.size()), &done, nullptr);
    CloseHandle(h);
    if (!ok || done != bytes.size()) throw std::runtime_error("cannot write " + Narrow(path));
}

// The names in `directory` (ending with a separator), sorted.
inline std::vector<std::string> Listing(const std::wstring& directory)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((directory + L"*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = Narrow(found.cFileName);
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileW(h, &found));
    FindClose(h);
    std::sort(names.begin(), names.end());
    return names;
}

// Empties `directory` (ending with a separator), folders inside included,
// whatever their names.
inline void RemoveContents(const std::wstring& directory)
{
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((directory + L"*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = found.cFileName, path = directory + name;
        if (name == L"." || name == L"..") continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            RemoveContents(path + L"\\");
            RemoveDirectoryW(path.c_str());
        } else {
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(path.c_str());
        }
    } while (FindNextFileW(h, &found));
    FindClose(h);
}

inline Bytes ReadWhole(const std::string& path) { return ReadWhole(Wide(path)); }
inline void WriteWhole(const std::string& path, const Bytes& bytes) { WriteWhole(Wide(path), bytes); }
inline std::vector<std::string> Listing(const std::string& directory) { return Listing(Wide(directory)); }
