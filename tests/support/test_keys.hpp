// Keys and a password-derivation cost for tests that make many of them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "backend/shared/crypto/crypto.hpp"

namespace testsupport {

// Cheap enough for many derivations; the cost used in the field has tests
// of its own.
inline constexpr backend::shared::crypto::Argon2Params SMALL_COST{1, 64, 1};

// A data key of rising bytes from `first`: different seeds, different keys.
inline backend::shared::crypto::SecretBytes key_of(std::uint8_t first) {
  backend::shared::crypto::SecretBytes key(backend::shared::crypto::KEY_SIZE);
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(first + i);
  return key;
}

}  // namespace testsupport
