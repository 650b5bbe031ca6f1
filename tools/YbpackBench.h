// ybpack -b: the in-memory benchmark of one input, a row per level.
#pragma once

#include <string>

#include "YbpackArguments.h"

// Packs and unpacks `input` in memory at each level from -b's to -e's,
// checks that the bytes come back, and prints a row per level: the sizes,
// the ratio, and the median pack and unpack speeds of -i's runs.
void Bench(const Options& options, const std::string& input);
