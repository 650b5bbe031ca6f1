// Filling the one "%s" of a message text.
#pragma once

#include <string>
#include <string_view>

// Puts `argument` in place of the first "%s" of `pattern`, as the system's
// messages expect ("%s リソースが見つかりません").
inline std::string FormatMessageText(std::string_view pattern, std::string_view argument)
{
    const std::size_t at = pattern.find("%s");
    if (at == std::string_view::npos) return std::string(pattern);
    std::string text(pattern.data(), at);
    text += argument;
    text.append(pattern.data() + at + 2, pattern.size() - at - 2);
    return text;
}
