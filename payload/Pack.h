// The packer: turns bytes into a packed payload that UnpackPayload restores.
// Host side only; the updater never packs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

inline constexpr int kPackLevelMin = 1;
inline constexpr int kPackLevelMax = 9;
inline constexpr int kPackLevelDefault = 6;

// Inputs of this many bytes or more do not fit the header's signed lengths.
inline constexpr std::size_t kPackInputLimit = std::size_t(1) << 31;

// Returns the whole payload, header included, for `data` at `level`
// (kPackLevelMin..kPackLevelMax; higher packs smaller and slower). The header
// carries magic "YB", format bytes 0x83 0x03 and a reserved word of 0. The
// items end exactly on the unpacked length and the stream is exactly as long
// as they need; an empty input gives an empty stream. Every level's output
// decodes to `data` byte for byte.
//
// Raises Exception for a level out of range or an input of kPackInputLimit
// bytes or more; std::bad_alloc when memory runs out.
std::vector<std::uint8_t> PackPayload(std::span<const std::uint8_t> data, int level);
