// ybpack's file modes: one input packed or unpacked into its output, one
// payload tested, one listed; and what they share with the benchmark
// (YbpackBench.h): names as messages show them, the packer's settings of a
// level, ratios and times. Each raises its input's fault (Fail) for the
// caller to report.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "Pack.h"
#include "YbpackArguments.h"

// `text` with each control character (below 0x20, and 0x7F) written as an
// escape: \n, \r, \t, else \xHH. A name with a newline or an escape
// sequence then stays on its line and cannot drive the terminal.
std::string Escaped(std::string_view text);

// An input as messages name it: "stdin" for "-", else its name Escaped.
std::string Shown(const std::string& input);

// The packer's settings for `level` with the thread count of -T.
PackOptions Settings(const Options& options, int level);

// Seconds since `since`.
double Seconds(std::chrono::steady_clock::time_point since);

// unpacked / payloadSize with three decimals ("0.000" for an empty payload).
std::string Ratio(std::uint64_t unpacked, std::uint64_t payloadSize);

// Packs or unpacks `input` into its output file or standard output. The
// input is opened, read or its header checked before anything of the
// output is looked at: its own fault is the one told.
void Convert(const Options& options, const std::string& input);

// Decodes the payload `input` without writing it: its structure and
// lengths are checked (the format has no checksum).
void Test(const Options& options, const std::string& input);

// Prints the payload's row of -l, after the heading if none came before.
void List(const std::string& input, bool& headerShown);
