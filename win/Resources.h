// The resources of a module: the one place that looks a resource up, loads
// and locks it and takes its size. A resource's memory is the module's own,
// mapped for the module's whole life: nothing is released.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Exceptions.h"
#include "Stream.h"
#include "Texts.h"

// The bytes of resource `name` of type `type` (RT_RCDATA unless told) in
// `module` (null: the program's own), or nothing when there is none.
std::optional<std::span<const std::uint8_t>> FindResourceBytes(const char* name, HMODULE module = nullptr,
                                                               const char* type = MAKEINTRESOURCEA(10));

// The same text view of the bytes.
std::optional<std::string_view> FindResourceText(const char* name, HMODULE module = nullptr,
                                                 const char* type = MAKEINTRESOURCEA(10));

// The bytes of the program's own RT_RCDATA resource `name`. Raises TError
// "%s リソースが見つかりません" (the name) when there is none.
template <class TError = Exception>
std::span<const std::uint8_t> RcDataBytes(const char* name)
{
    if (auto bytes = FindResourceBytes(name)) return *bytes;
    throw TError(FormatMessageText(kResourceNotFoundText, name));
}

//--- TResourceStream: the program's RT_RCDATA resource read as a stream

class TResourceStream final : public TStream {
public:
    // Raises "%s リソースが見つかりません" (the name) when there is none.
    explicit TResourceStream(const std::string& name) : memory_(RcDataBytes(name.c_str())), bytes_(memory_) {}

    std::size_t Read(void* buffer, std::size_t count) override { return bytes_.Read(buffer, count); }
    std::size_t Write(const void*, std::size_t) override { return 0; }  // read-only
    std::size_t Size() const { return memory_.size(); }

private:
    std::span<const std::uint8_t> memory_;  // not owned: the module's resource memory
    TBytesReadStream bytes_;                // over memory_
};
