// The tools' shared plumbing (ToolSupport.h): the failure path, inputs read
// whole, and what both platform sides share of the temporary names and the
// locale's variables.
#include "ToolSupport.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>

#include "Pack.h"
#include "ToolFailure.h"
#include "ToolTexts.h"
#include "Unpack.h"

namespace {

// TemporaryName writes this mark and IsTemporaryName looks for it, so both must use the same text
// and suffix length.
constexpr const char kTempMark[] = ".ybpack-tmp.";
constexpr std::size_t kTempSuffixLength = 6;

// The generator is seeded once per process; later calls carry its sequence on.
std::string RandomSuffix()
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937 random{std::random_device{}()};
    std::string suffix;
    // sizeof counts the closing NUL as well: 63 - 1 leaves 62 letters, and no NUL can get into a
    // name.
    for (std::size_t i = 0; i < kTempSuffixLength; ++i) suffix += kLetters[random() % (sizeof kLetters - 1)];
    return suffix;
}

}  // namespace

//--- Temporary names and the locale (both platforms)

std::string TemporaryName(const std::string& dir, const std::string& base)
{
    // Nothing is put between `dir` and the dot, so `dir` must bring its own separator.
    return dir + "." + base + kTempMark + RandomSuffix();
}

bool IsTemporaryName(std::string_view name)
{
    // The last mark counts, since the base name may hold the mark too.
    const std::size_t mark = name.rfind(kTempMark);
    // mark > 1 asks for at least one character of base name. ".a.ybpack-tmp.Ab12Cd" passes: mark
    // 2, and 2 + 12 + 6 is its size, 20. The suffix's letters are not looked at.
    return name.size() > 1 && name[0] == '.' && mark != std::string_view::npos && mark > 1 &&
           name.size() == mark + std::strlen(kTempMark) + kTempSuffixLength;
}

int LocaleVariablesSayJapanese()
{
    // The first variable that is set and not empty decides, even when it names another language.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') continue;
        const std::string_view v(value);
        // "ja" and "ja_JP.UTF-8" match, "jav" does not. The size test comes first, so v[2] is
        // there when it is read.
        return v.starts_with("ja") && (v.size() == 2 || std::strchr("_.@", v[2]) != nullptr) ? 1 : 0;
    }
    // No variable decided; the caller must choose by other means.
    return -1;
}

//--- Failure

void Fail(const std::string& message) { throw Exception(message); }

void Check(const TError& error, std::string_view where)
{
    if (!error) return;
    if (where.empty()) Fail(CoreErrorText(error));
    Fail(std::string(where) + ": " + CoreErrorText(error));
}

void PrintOut(std::string_view text) { WriteText(StdoutHandle(), text); }

void PrintErr(std::string_view text) { WriteText(StderrHandle(), text); }

int ReportFailure(std::string_view tool, std::string_view line)
{
    std::string text;
    text.append(tool).append(": ").append(line).append("\n");
    PrintErr(text);
    return kFailureExit;
}

int RunTool(std::string_view tool, int argc, char** argv,
            const std::function<int(const std::vector<std::string>& args)>& body)
{
    // Before the try, so that the faults reported below are already in the user's language.
    UseLanguageOfLocale();
    RemoveTemporaryOnInterrupt();
    try {
        return body(ToolArguments(argc, argv));
    } catch (const Exception& e) {
        return ReportFailure(tool, e.Message());
    } catch (const std::bad_alloc&) {
        return ReportFailure(tool, Say(Text::OutOfMemory));
    }
}

//--- Inputs

bool IsStdin(const std::string& name) { return name == "-"; }

std::size_t ReadUpTo(FileHandle file, std::uint8_t* buffer, std::size_t count)
{
    std::size_t done = 0;
    // A read may give less than asked, as pipes do; only 0 means the end.
    while (done < count) {
        const std::ptrdiff_t n = ReadSome(file, buffer + done, count - done);
        if (n < 0) Fail(Say(Text::ReadError, {LastError()}));
        if (n == 0) break;
        done += std::size_t(n);
    }
    return done;
}

FileHandle OpenInput(const std::string& name, FileStatus& status)
{
    const FileHandle file = IsStdin(name) ? StdinHandle() : OpenForReading(name);
    if (file == kNoFile) Fail(Say(Text::CannotOpen, {LastError()}));
    if (!GetStatus(file, status) || status.directory) {
        if (file != StdinHandle()) CloseFile(file);
        Fail(Say(Text::IsDirectory));
    }
    return file;
}

WholeInput ReadInput(const std::string& name, void (*progress)(std::uint64_t, void*), void* context)
{
    WholeInput input;
    const FileHandle file = OpenInput(name, input.status);
    // Standard input redirected from a regular file is not isFile, yet its size is still checked
    // below.
    input.isFile = !IsStdin(name) && input.status.regular;
    try {
        if (input.status.regular) {
            if (input.status.size >= kPackInputLimit) Fail(Say(Text::InputTooLarge));
            input.bytes.reserve(std::size_t(input.status.size));
        }
        std::uint8_t chunk[1 << 16];
        for (;;) {
            const std::size_t n = ReadUpTo(file, chunk, sizeof chunk);
            // Checked again with the bytes really read: a pipe tells no size, and a file may grow.
            if (input.bytes.size() + n >= kPackInputLimit) Fail(Say(Text::InputTooLarge));
            input.bytes.insert(input.bytes.end(), chunk, chunk + n);
            if (progress) progress(input.bytes.size(), context);
            // A short chunk is the end. An input of exactly 65536 bytes takes a second round that
            // reads 0.
            if (n < sizeof chunk) break;
        }
    } catch (...) {
        if (file != StdinHandle()) CloseFile(file);
        throw;
    }
    if (file != StdinHandle()) CloseFile(file);
    return input;
}

Bytes ReadWholeFile(const std::string& path)
{
    try {
        return ReadInput(path).bytes;
    } catch (const Exception& e) {
        Fail(path + ": " + e.Message());
    }
}

Sha256Digest CheckedDigest(const std::string& fileName, const Bytes& file, const std::string& payloadName,
                           const Bytes& packed)
{
    const Sha256Digest expected = Sha256::Of(file);
    TBytesReadStream source(packed);
    TNullStream sink;
    TSha256WriteStream hashed(sink);
    Check(UnpackPayload(source, hashed), payloadName);
    // Unpacking stops behind the last item: 96 of 100 bytes used reports 4 as trailing.
    if (source.Position() != packed.size())
        Fail(payloadName + ": " + Say(Text::TrailingBytes, {std::to_string(packed.size() - source.Position())}));
    if (hashed.Finish() != expected)
        Fail(payloadName + ": " +
             Say(Text::DigestMismatch, {fileName, std::to_string(sink.Written()), std::to_string(file.size())}));
    return expected;
}

//--- Outputs

void WriteFileAtomically(const std::string& path, const Bytes& bytes)
{
    OutputFile file(path, true, nullptr);
    WriteAll(file.Handle(), bytes.data(), bytes.size());
    // Reached only when every byte was written; a raised write error skips it.
    file.Commit();
}
