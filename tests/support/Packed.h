// The packer for tests and fuzz targets, where every call is meant to
// succeed: the payload itself, or the process stops with the failure's
// kind on stderr.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "Pack.h"

namespace testsupport {

inline void StopOnFailure(const TError& error, const char* what)
{
    if (!error) return;
    std::fprintf(stderr, "%s failed: kind %d\n", what, int(error.Kind()));
    std::abort();
}

inline PackOptions LevelOptions(int level)
{
    PackOptions options;
    StopOnFailure(PackLevelOptions(level, options), "PackLevelOptions");
    return options;
}

template <class Settings>
std::vector<std::uint8_t> Packed(std::span<const std::uint8_t> data, const Settings& settings)
{
    std::vector<std::uint8_t> payload;
    StopOnFailure(PackPayload(data, settings, payload), "PackPayload");
    return payload;
}

}  // namespace testsupport
