/*
 * Converts in two passes each way: the first call, given no buffer, returns the length needed, and
 * the second fills a string of that size.
 */
#include "win/CodePage.h"

#include <windows.h>

std::wstring WideText(const std::string& ansi)
{
    // The API rejects a length of 0 as an error.
    if (ansi.empty()) return {};
    const int length = MultiByteToWideChar(CP_ACP, 0, ansi.data(), int(ansi.size()), nullptr, 0);
    std::wstring wide(std::size_t(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), int(ansi.size()), wide.data(), length);
    return wide;
}

std::string AnsiText(const std::wstring& wide)
{
    if (wide.empty()) return {};
    // A UTF-8 code page spells everything and takes neither the flag nor a
    // default character.
    const bool utf8 = GetACP() == CP_UTF8;
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const char* unspellable = utf8 ? nullptr : "?";
    // Same flags and default character as the filling call, so that both agree on the length; in
    // code page 932 one kana needs two bytes.
    const int length = WideCharToMultiByte(CP_ACP, flags, wide.data(), int(wide.size()), nullptr, 0, unspellable,
                                           nullptr);
    std::string ansi(std::size_t(length), '\0');
    WideCharToMultiByte(CP_ACP, flags, wide.data(), int(wide.size()), ansi.data(), length, unspellable, nullptr);
    return ansi;
}
