// The words SETUP.exe shows for each kind of failure: the system's own
// texts (Texts.h), with the failure's detail in place of their "%s".
#pragma once

#include <string>

#include "base/Error.h"
#include "base/FormatText.h"
#include "base/Texts.h"

inline std::string ErrorMessage(const TError& error)
{
    const char* pattern = kUnknownErrorText;
    switch (error.Kind()) {
    case TErrorKind::None: return std::string();
    case TErrorKind::ReadError: pattern = kReadErrorText; break;
    case TErrorKind::WriteError: pattern = kWriteErrorText; break;
    case TErrorKind::MatchBeforeStart: pattern = kMatchBeforeStartText; break;
    case TErrorKind::InputOverrun: pattern = kInputOverrunText; break;
    case TErrorKind::PackedTooLong: pattern = kPackedTooLongText; break;
    case TErrorKind::OutOfMemory: pattern = kOutOfMemoryText; break;
    case TErrorKind::ResourceNotFound: pattern = kResourceNotFoundText; break;
    case TErrorKind::DigestSize: pattern = kDigestSizeText; break;
    // A file that does not fit on the volume cannot be created there: the
    // same words name it.
    case TErrorKind::CannotCreate:
    case TErrorKind::NoSpace: pattern = kCannotCreateText; break;
    case TErrorKind::DigestMismatch: pattern = kDigestMismatchText; break;
    case TErrorKind::RegistryReadFailed: pattern = kRegistryReadFailedText; break;
    case TErrorKind::RegistryType: pattern = kRegistryTypeText; break;
    case TErrorKind::Layout: pattern = kLayoutErrorText; break;
    case TErrorKind::Window: pattern = kWindowErrorText; break;
    case TErrorKind::Bitmap: pattern = kBitmapErrorText; break;
    // The packer's failures never reach SETUP.exe, which does not pack.
    case TErrorKind::PackInputTooLarge:
    case TErrorKind::PackBadLevel:
    case TErrorKind::Unknown: break;
    }
    return FormatMessageText(pattern, error.Detail());
}
