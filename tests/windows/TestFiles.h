// Shared by the Windows tests: the test program's own resources and whole
// files, read and written in one piece. Failures throw, and the test fails.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// The bytes of the test program's RT_RCDATA resource `name`.
inline std::span<const std::uint8_t> Resource(const char* name)
{
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC info = FindResourceA(module, name, MAKEINTRESOURCEA(10));
    if (!info) throw std::runtime_error(std::string("test resource missing: ") + name);
    const void* bytes = LockResource(LoadResource(module, info));
    return {static_cast<const std::uint8_t*>(bytes), SizeofResource(module, info)};
}

inline Bytes Raw(const char* name)
{
    const auto bytes = Resource(name);
    return Bytes(bytes.begin(), bytes.end());
}

inline Bytes ReadWhole(const std::string& path)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path);
    Bytes bytes(GetFileSize(h, nullptr));
    DWORD done = 0;
    const BOOL ok = bytes.empty() || ReadFile(h, bytes.data(), DWORD(bytes.size()), &done, nullptr);
    CloseHandle(h);
    if (!ok || done != bytes.size()) throw std::runtime_error("cannot read " + path);
    return bytes;
}

inline void WriteWhole(const std::string& path, const Bytes& bytes)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + path);
    DWORD done = 0;
    const BOOL ok = bytes.empty() || WriteFile(h, bytes.data(), DWORD(bytes.size()), &done, nullptr);
    CloseHandle(h);
    if (!ok || done != bytes.size()) throw std::runtime_error("cannot write " + path);
}

// The names in `directory` (ending with a separator), sorted.
inline std::vector<std::string> Listing(const std::string& directory)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((directory + "*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(h, &found));
    FindClose(h);
    std::sort(names.begin(), names.end());
    return names;
}
