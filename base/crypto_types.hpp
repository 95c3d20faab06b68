// The byte, key and cost types of base/crypto.hpp, and its error. A header
// of their own, so that the implementations' interface can name them without
// depending on the functions built on top of it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>

namespace base::crypto {

using ByteView = std::span<const std::uint8_t>;
using MutableBytes = std::span<std::uint8_t>;

using Aes256Key = std::array<std::uint8_t, 32>;
using Aes128Key = std::array<std::uint8_t, 16>;
using GcmNonce = std::array<std::uint8_t, 12>;
using GcmTag = std::array<std::uint8_t, 16>;
using CbcIv = std::array<std::uint8_t, 16>;
using Sha256Mac = std::array<std::uint8_t, 32>;
using X25519Key = std::array<std::uint8_t, 32>;

// The crypto library refused an operation.
class CryptoLayerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Argon2id cost (RFC 9106, version 0x13). The lanes fix the result; how many
// threads compute it does not.
struct Argon2Cost {
  std::uint32_t passes = 3;
  std::uint32_t memory_kib = 64 * 1024;
  std::uint32_t lanes = 4;
};

}  // namespace base::crypto
