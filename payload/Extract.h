// Extraction of one payload that the program carries into one file (Win32).
#pragma once

#include <string>

// Unpacks the RT_RCDATA resource `resourceName` of the program's own module
// into the file `targetPath` (both ANSI strings).
void ExtractPayload(const std::string& resourceName, const std::string& targetPath);
