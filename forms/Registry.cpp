/*
 * Opens the key once in the constructor and looks up values under it on demand. ReadString wraps
 * ReadWideString with conversions between ANSI and wide text, the default included; ReadWideString
 * asks for the data's size first and then reads into a buffer made to fit.
 */
#include "forms/Registry.h"

#include <windows.h>

#include <algorithm>

#include "win/CodePage.h"

TRegistryIniFile::TRegistryIniFile(const std::string& fileName)
{
    HKEY key = nullptr;
    if (::RegCreateKeyExA(HKEY_CURRENT_USER, fileName.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                          KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS) {
        key_.Reset(key);
    }
}

TError TRegistryIniFile::ReadString(const std::string& section, const std::string& ident,
                                    const std::string& defaultValue, std::string& value) const
{
    std::wstring wide;
    YB_RETURN_IF_FAILED(ReadWideString(section, ident, WideText(defaultValue), wide));
    value = AnsiText(wide);
    return {};
}

TError TRegistryIniFile::ReadWideString(const std::string& section, const std::string& ident,
                                        const std::wstring& defaultValue, std::wstring& value) const
{
    HKEY opened = nullptr;
    if (::RegOpenKeyExA(Key(), section.c_str(), 0, KEY_ALL_ACCESS, &opened) != ERROR_SUCCESS) {
        value = defaultValue;
        return {};
    }
    // Closes the subkey on every return below.
    const TRegKey sectionKey(opened);
    const std::wstring name = WideText(ident);

    DWORD type = REG_NONE;
    DWORD size = 0;
    if (::RegQueryValueExW(opened, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
        value = defaultValue;  // no such value
        return {};
    }
    if (size == 0) {
        value.clear();
        return {};
    }

    // Room for the bytes as stored, an odd last byte included.
    std::wstring data((size + 1) / sizeof(wchar_t), L'\0');
    // Goes in as the buffer's size in bytes and comes back as the bytes read. A value that has
    // grown since the first query no longer fits, and the read fails.
    DWORD read = DWORD(data.size() * sizeof(wchar_t));
    if (::RegQueryValueExW(opened, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &read) !=
        ERROR_SUCCESS) {
        return TError(TErrorKind::RegistryReadFailed, ident);
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ) return TError(TErrorKind::RegistryType, ident);
    // Keeps whole characters only: 7 stored bytes get a buffer of 4 characters, of which 7 / 2 = 3
    // remain.
    data.resize(std::min<std::size_t>(read / sizeof(wchar_t), data.size()));
    // Stored text need not end in a NUL; without one, find gives npos and min keeps the full
    // length.
    data.resize(std::min(data.size(), data.find(L'\0')));
    value = std::move(data);
    return {};
}
