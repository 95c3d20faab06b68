/*
 * Selects the libgcrypt set as the default behind active().
 */
#include "base/crypto_primitives.hpp"

namespace base::crypto::detail {

const Primitives& built_in_primitives() { return gcrypt_primitives(); }

}  // namespace base::crypto::detail
