// SHA-256 of the unpacked payloads. Portable: no system services.
//
// The build records the digest of each game file beside its payload; the
// extraction hashes the unpacked bytes as they go to the disk and installs
// them only when the two agree.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "base/Stream.h"

using Sha256Digest = std::array<std::uint8_t, 32>;

// Incremental SHA-256: Update with the message in pieces of any size, then
// Finish once.
class Sha256 {
public:
    Sha256();
    void Update(const void* bytes, std::size_t count);
    void Update(std::span<const std::uint8_t> bytes) { Update(bytes.data(), bytes.size()); }
    // The digest of everything given to Update. The object is spent afterwards.
    Sha256Digest Finish();

    static Sha256Digest Of(std::span<const std::uint8_t> bytes);

private:
    void Compress(const std::uint8_t* block);

    std::uint32_t state_[8];
    std::uint8_t block_[64];
    std::size_t blockFill_ = 0;
    std::uint64_t length_ = 0;  // message bytes so far
};

// 64 lower-case hexadecimal digits.
std::string ToHex(const Sha256Digest& digest);

// Passes writes on to `target` and hashes the bytes that it accepted.
class TSha256WriteStream final : public TStream {
public:
    explicit TSha256WriteStream(TStream& target) : target_(target) {}
    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    // The digest of the bytes written so far; ends the hashing.
    Sha256Digest Finish() { return sha_.Finish(); }

private:
    TStream& target_;  // not owned
    Sha256 sha_;
};
