// Every text that the host tools show (ybpack, ybdigest, ybflip, ybsamples,
// ybicon, ybsetup), in English and in Japanese: one table per language in
// ToolTexts.cpp. The language follows the locale's variables
// (LC_ALL, then LC_MESSAGES, then LANG: the first that is set and not empty
// decides; on Windows without them the user's interface language); only a
// Japanese language gives Japanese texts.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "base/Error.h"

enum class Text {
    // Faults of one input, shown as "ybpack: FILE: text".
    CannotOpen,           // {0} the system's reason
    IsDirectory,
    ReadError,            // {0} reason
    WriteError,           // {0} reason
    InputTooLarge,
    NotPayloadShort,      // {0} bytes the file has
    NotPayloadMagic,
    PayloadCutShort,      // {0} packed length, {1} bytes present
    TrailingBytes,        // {0} bytes after the payload
    TrailingData,         // the same from a pipe, where they are not counted
    PackedTooLong,
    WrongUnpackedLength,  // {0} declared, {1} produced
    WrongPackedLength,    // {0} packed length, {1} used by the items
    OutputExists,         // {0} output name
    OutputIsDirectory,    // {0}
    CannotCreateOutput,   // {0} reason, {1} output name
    CannotPlaceOutput,    // {0} reason, {1} output name
    OutputNameTooLong,    // {0}
    NoYbSuffix,
    PayloadToTerminal,
    ReadFromTerminal,
    SameFile,
    BenchMismatch,        // {0} level
    VerifyMismatch,
    CannotRemoveInput,    // {0} reason
    OutOfMemory,

    // Faults of the command line, shown as "ybpack: text" and the help hint.
    UsageHint,            // {0} the fault
    OneMode,
    UnknownOption,        // {0}
    LevelAbove,           // {0} level, {1} highest
    LevelBelow,           // {0} level, {1} lowest
    LevelMissing,         // {0} option, {1} the argument
    RunsMissing,          // {0} the argument
    ThreadsMissing,       // {0} the argument
    OutputMissing,
    OutputEmpty,
    OutputOneInput,
    Conflict,             // {0}, {1} two options
    StdinOnce,
    OnePayloadPerStream,

    // Reports.
    PackedSummary,        // {0} input, {1} bytes in, {2} bytes out, {3} percent, {4} where
    UnpackedSummary,      // {0} input, {1} bytes, {2} where
    TestedSummary,        // {0} input, {1} bytes
    Timing,               // {0} input, {1} seconds
    Progress,             // {0} input, {1} percent, {2} MB/s
    Packing,              // {0} input, {1} MB
    ListHeading,          // the column names of -l
    Usage,                // {0} default level
    Help,                 // {0} default level, {1} version
    PackingProgress,      // {0} input, {1} percent, {2} MB/s of the input

    // The build's tools: faults shown as "TOOL: text".
    ToolUsage,            // {0} the tool's arguments
    DigestMismatch,       // {0} file, {1} bytes unpacked, {2} bytes of the file
    NoLateLiteral,
    NotByteCount,         // {0} the argument
    TooLargeForPayload,   // {0} bytes
    ArtPaletteLine,
    ArtColourTwice,       // {0} colour
    ArtTooManyColours,
    ArtRowWidth,          // {0} pixels, {1} expected
    ArtUnknownColour,     // {0} colour
    ArtTooManyRows,       // {0} expected
    ArtRowCount,          // {0} rows, {1} expected
    ArtSection,

    // ybsetup: the game files, as the build words them (cmake/GameFiles.cmake).
    GameDirMissing,       // {0} folder
    GameDirIsFile,        // {0} folder
    GameFileMissing,      // {0} path
    GameFileOtherCase,    // {0} path, {1} the name found, {2} the name expected
    GameFileIsFolder,     // {0} path
    GameFileEmpty,        // {0} path
    GameFileBeyondFormat, // {0} path, {1} bytes, {2} the format's limit
    GameFileTooLarge,     // {0} path, {1} bytes, {2} the limit, {3} it in MiB
    GameFileNotProgram,   // {0} path, {1} why (one of the three below)
    ProgramNoMz,
    ProgramNoPe,          // {0} the offset its MZ header gives, in hex
    ProgramOtherMachine,  // {0} the machine of its PE header, in hex
    // ybsetup: the stub, the output, its steps.
    StubMissing,          // {0} the stub looked for
    StubNotUpdater,       // {0} the resource it lacks
    StubHasPayload,       // {0} the payload resource
    StubSigned,           // {0} bytes of the certificate table
    SetupOutputExists,    // {0} output
    PayloadFileMissing,   // {0} path
    SetupPacking,         // {0} file, {1} payload, {2} level
    SetupChecked,         // {0} payload, {1} bytes unpacked
    SetupWritten,         // {0} output, {1} bytes
    SetupUsage,           // the usage line's arguments
    SetupHelp,            // {0} version, {1} the game file limit in MiB
    // The PE resource writer.
    PeBroken,             // {0} what is wrong, in the format's own terms
    PeTooLarge,
    PeSectionAfterResources,  // {0} section name
    PeBytesAfterSections,     // {0} bytes
    PeRelocationBehind,       // {0} the page's address
    PeResourceTwice,          // {0} resource name

    Count
};

// Chooses the language once, at start-up (UserLanguageIsJapanese).
void UseLanguageOfLocale();
bool JapaneseTexts();

// The text `id` of the language in use with {0}, {1}, ... replaced by `args`.
std::string Say(Text id, std::initializer_list<std::string_view> args = {});

// The words for a failure of the portable core (the decoder, the streams,
// the packer), in the language in use.
std::string CoreErrorText(const TError& error);
