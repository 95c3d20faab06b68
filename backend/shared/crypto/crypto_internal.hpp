// Fernet with its key, time and IV given: the field's own step, and the tests'
// way to a reproducible token. Not part of the module's interface.
#pragma once

#include "backend/shared/crypto/crypto.hpp"

namespace backend::shared::crypto {

namespace detail {
// Fernet with an explicit key, time and IV; used by the field and by tests
// that need a reproducible token. `key` must be KEY_SIZE bytes.
std::string fernet_encrypt(const SecretBytes& key, std::string_view plaintext, std::uint64_t timestamp,
                            const std::array<std::uint8_t, 16>& iv);
// Checks the HMAC (in constant time) before it decrypts. Raises
// InvalidTokenError for every malformed, altered or foreign token.
std::string fernet_decrypt(const SecretBytes& key, std::string_view token);
}  // namespace detail

}  // namespace backend::shared::crypto
