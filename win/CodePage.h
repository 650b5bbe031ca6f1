// Texts between the system's ANSI code page and wide characters.
#pragma once

#include <string>

// `ansi`, a text in the system's ANSI code page, in wide characters.
std::wstring WideText(const std::string& ansi);

// `wide` in the system's ANSI code page, as the program shows it: a character
// that the code page cannot spell becomes '?', never a look-alike ("Café" is
// "Caf?" in code page 932, not "Cafe"), so that a text never names another
// folder than the one meant.
std::string AnsiText(const std::wstring& wide);
