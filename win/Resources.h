// The resources of a module: the one place that looks a resource up, loads
// and locks it and takes its size. A resource's memory is the module's own,
// mapped for the module's whole life: nothing is released.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// The bytes of resource `name` of type `type` (RT_RCDATA unless told) in
// `module` (null: the program's own), or nothing when there is none.
std::optional<std::span<const std::uint8_t>> FindResourceBytes(const char* name, HMODULE module = nullptr,
                                                               const char* type = MAKEINTRESOURCEA(10));

// The same text view of the bytes.
std::optional<std::string_view> FindResourceText(const char* name, HMODULE module = nullptr,
                                                 const char* type = MAKEINTRESOURCEA(10));
