#pragma once
// SHA-256 (FIPS 180-4) of bytes and of files, the file read in pieces so that
// a file of any size takes little memory. The journal records it for each
// firmware file sent.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class TSha256 {
public:
    using TDigest = std::array<std::uint8_t, 32>;

    TSha256();
    // Adds size bytes from data to the message.
    void Update(const void* data, std::size_t size);
    void Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }
    // Pads the message and gives its digest; the object then starts a new
    // message.
    TDigest Final();

    // The digest as 64 lower-case hexadecimal digits.
    static std::string Hex(const TDigest& digest);

private:
    void Reset();
    void Block(const std::uint8_t* block);

    std::array<std::uint32_t, 8> FState{};
    std::array<std::uint8_t, 64> FBuffer{};
    std::size_t FBuffered = 0;
    std::uint64_t FLength = 0; // message length in bytes
};

// The SHA-256 of bytes, as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view bytes);
// The SHA-256 of the file at path (binary), as 64 lower-case hexadecimal
// digits; nullopt when the file cannot be opened or read to its end.
std::optional<std::string> Sha256FileHex(const std::string& path);
