/*
 * Finds, loads and locks a resource in turn, a null at one step skipping the rest; the text lookup
 * only recasts the byte lookup's result.
 */
#include "win/Resources.h"

std::optional<std::span<const std::uint8_t>> FindResourceBytes(const char* name, HMODULE module, const char* type)
{
    if (!module) module = ::GetModuleHandleA(nullptr);
    HRSRC info = ::FindResourceA(module, name, type);
    HGLOBAL loaded = info ? ::LoadResource(module, info) : nullptr;
    const void* bytes = loaded ? ::LockResource(loaded) : nullptr;
    if (!bytes) return std::nullopt;
    return std::span(static_cast<const std::uint8_t*>(bytes), ::SizeofResource(module, info));
}

std::optional<std::string_view> FindResourceText(const char* name, HMODULE module, const char* type)
{
    const auto bytes = FindResourceBytes(name, module, type);
    if (!bytes) return std::nullopt;
    // The length is the resource's size, so zero bytes stay in the view and no terminator is
    // promised after it.
    return std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}
