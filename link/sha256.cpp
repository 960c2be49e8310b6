/*
 * Computes SHA-256 over bytes that arrive in pieces of any size, and gives it as lower-case
 * hexadecimal text for a memory range or a whole file. Update gathers input in FBuffer and has
 * Block fold each full 64 bytes into FState; Final sends the padding down the same path, reads the
 * digest out of FState and resets the object for the next message.
 */
#include "link/sha256.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "texts/utf8.h"

namespace {

// One constant per round, fixed by the standard: a changed digit would make the digests disagree
// with other implementations.
constexpr std::array<std::uint32_t, 64> kRound = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr std::array<std::uint32_t, 8> kInitial = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// n must lie in 1 to 31, since a shift by 32 is undefined; the calls here use 2 to 25.
constexpr std::uint32_t Rotr(std::uint32_t x, unsigned n)
{
    return (x >> n) | (x << (32U - n));
}

} // namespace

TSha256::TSha256()
{
    Reset();
}

void TSha256::Reset()
{
    FState = kInitial;
    FBuffered = 0;
    FLength = 0;
}

void TSha256::Update(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    FLength += size;
    while (size > 0) {
        // With an empty buffer, 100 bytes go in as 64, which run Block, and then 36, which wait
        // for the next call.
        const std::size_t take = std::min(size, FBuffer.size() - FBuffered);
        std::memcpy(FBuffer.data() + FBuffered, bytes, take);
        FBuffered += take;
        bytes += take;
        size -= take;
        // Emptied as soon as it is full, so between calls FBuffered is at most 63 and Final has
        // room for its first padding byte.
        if (FBuffered == FBuffer.size()) {
            Block(FBuffer.data());
            FBuffered = 0;
        }
    }
}

TSha256::TDigest TSha256::Final()
{
    // Taken before the padding, because Update adds the padding bytes to FLength too.
    const std::uint64_t bits = FLength * 8;
    const std::uint8_t one = 0x80;
    const std::uint8_t zero = 0;
    Update(&one, 1);
    // Stops 8 bytes short of a full block. A 3-byte message gets 0x80 and 52 zeros; a 60-byte one
    // gets 0x80 and 3 zeros, which complete a block, then 56 zeros in a second.
    while (FBuffered != 56) {
        Update(&zero, 1);
    }
    std::array<std::uint8_t, 8> length{};
    for (std::size_t i = 0; i < 8; ++i) {
        length[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    }
    // These 8 bytes, most significant first, fill the buffer to 64, so Update runs the last Block
    // and FState is complete below.
    Update(length.data(), length.size());

    TDigest digest{};
    for (std::size_t i = 0; i < 8; ++i) {
        for (std::size_t k = 0; k < 4; ++k) {
            digest[i * 4 + k] = static_cast<std::uint8_t>(FState[i] >> (24 - 8 * k));
        }
    }
    Reset();
    return digest;
}

std::string TSha256::Hex(const TDigest& digest)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(digest.size() * 2);
    for (const std::uint8_t b : digest) {
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0F];
    }
    return out;
}

void TSha256::Block(const std::uint8_t* block)
{
    std::array<std::uint32_t, 64> w{};
    for (std::size_t i = 0; i < 16; ++i) {
        // Words are read most significant byte first whatever the machine's own order; widening
        // before the shift keeps the top byte out of a signed int's sign bit.
        w[i] = (std::uint32_t(block[i * 4]) << 24) | (std::uint32_t(block[i * 4 + 1]) << 16) |
               (std::uint32_t(block[i * 4 + 2]) << 8) | std::uint32_t(block[i * 4 + 3]);
    }
    for (std::size_t i = 16; i < 64; ++i) {
        const std::uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        // Needs words up to 16 places back, so the schedule is filled in ascending order; sums
        // wrap modulo 2^32 as the algorithm requires.
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = FState[0];
    std::uint32_t b = FState[1];
    std::uint32_t c = FState[2];
    std::uint32_t d = FState[3];
    std::uint32_t e = FState[4];
    std::uint32_t f = FState[5];
    std::uint32_t g = FState[6];
    std::uint32_t h = FState[7];
    for (std::size_t i = 0; i < 64; ++i) {
        const std::uint32_t s1 = Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25);
        const std::uint32_t ch = (e & f) ^ (~e & g);
        const std::uint32_t t1 = h + s1 + ch + kRound[i] + w[i];
        const std::uint32_t s0 = Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22);
        const std::uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
        const std::uint32_t t2 = s0 + maj;
        // The order matters: each variable takes its neighbour's old value before that one is
        // overwritten.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // Added to the old state rather than replacing it, which chains each block to those before it.
    FState[0] += a;
    FState[1] += b;
    FState[2] += c;
    FState[3] += d;
    FState[4] += e;
    FState[5] += f;
    FState[6] += g;
    FState[7] += h;
}

std::string Sha256Hex(std::string_view bytes)
{
    TSha256 sha;
    sha.Update(bytes);
    return TSha256::Hex(sha.Final());
}

std::optional<std::string> Sha256FileHex(const std::string& path)
{
    std::error_code error;
    // The error_code form reports a missing path as false instead of throwing; directories are
    // turned away here too.
    if (!std::filesystem::is_regular_file(PathFromUtf8(path), error)) {
        return std::nullopt;
    }
    std::ifstream in(PathFromUtf8(path), std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    TSha256 sha;
    std::vector<char> piece(64 * 1024);
    while (in) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        // The last read usually comes up short and fails the stream, yet its bytes count: a file
        // of 100,000 bytes gives 65,536, then 34,464.
        const std::streamsize got = in.gcount();
        if (got > 0) {
            sha.Update(piece.data(), static_cast<std::size_t>(got));
        }
    }
    // Only a read that reached the end of the file yields a digest, so a read error never passes
    // off part of a file as the whole. An empty file gets the digest of no bytes.
    if (in.bad() || !in.eof()) {
        return std::nullopt;
    }
    return TSha256::Hex(sha.Final());
}
