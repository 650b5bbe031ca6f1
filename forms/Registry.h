// Reading settings from HKEY_CURRENT_USER the way an ini file is read:
// a key stands for the file, its subkeys for the sections and their values
// for the entries.
#pragma once

#include <string>

#include "base/Error.h"
#include "win/Handles.h"

class TRegistryIniFile {
public:
    // Opens HKEY_CURRENT_USER\<fileName> with full access (KEY_ALL_ACCESS),
    // creating it (non-volatile, default security) when it is missing. When
    // it can be neither opened nor created, sections are looked up directly
    // under HKEY_CURRENT_USER.
    explicit TRegistryIniFile(const std::string& fileName);

    // The text of value `ident` in subkey `section` into `value`, in wide
    // characters as the system stores it. The subkey is opened with full
    // access (never created) and closed again around the read.
    // - no such subkey (or one that refuses full access), or no such value:
    //   `defaultValue`;
    // - a value whose data is empty, whatever its type: "";
    // - REG_SZ or REG_EXPAND_SZ (not expanded): the text up to its first NUL;
    // - any other type: TErrorKind::RegistryType ("'<ident>' のデータ型が不正です");
    // - a value whose data cannot be read: TErrorKind::RegistryReadFailed
    //   ("'<ident>' の取得に失敗しました").
    // On a failure `value` is left as it was.
    TError ReadWideString(const std::string& section, const std::string& ident, const std::wstring& defaultValue,
                          std::wstring& value) const;
    // The same text in the ANSI code page, as AnsiText spells it (a
    // character the code page cannot hold is '?').
    TError ReadString(const std::string& section, const std::string& ident, const std::string& defaultValue,
                      std::string& value) const;

private:
    HKEY Key() const { return key_ ? key_.Get() : HKEY_CURRENT_USER; }

    TRegKey key_;  // owned; empty when reading from HKEY_CURRENT_USER itself
};
