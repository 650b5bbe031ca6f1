// The packer: turns bytes into a packed payload that UnpackPayload restores.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

inline constexpr int kPackLevelMin = 1;
inline constexpr int kPackLevelMax = 9;

// Returns the whole payload, header included, for `data` at `level`
// (kPackLevelMin..kPackLevelMax; higher packs smaller and slower).
std::vector<std::uint8_t> PackPayload(std::span<const std::uint8_t> data, int level);
