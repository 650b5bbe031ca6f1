// Shared by the Windows tests: the words SETUP.exe shows for a failure.
#pragma once

#include <string>

#include "base/Error.h"
#include "base/ErrorText.h"

// What ErrorOf gives for no failure.
inline const std::string kNoError = "(no error)";

// The message of `error` as SETUP.exe words it (ErrorMessage), or kNoError.
inline std::string ErrorOf(const TError& error) { return error ? ErrorMessage(error) : kNoError; }
