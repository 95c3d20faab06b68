// The two crypto implementations side by side in one run: sealing and
// opening a 100 MB backup container (in memory, with the real format) and
// one Argon2id derivation at the password's default cost (64 MiB, 3 passes,
// 4 lanes). Compare each pair's medians; the program ships one of the two
// (OpenSSL with libargon2 on Linux, libgcrypt on Windows).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "backend/shared/crypto/crypto.hpp"
#include "backup_format/backup_crypto.hpp"
#include "base/crypto_primitives.hpp"

namespace {

using base::crypto::detail::Primitives;
using base::crypto::detail::ScopedPrimitives;

constexpr std::size_t CONTAINER_BYTES = 100u * 1000u * 1000u;
const std::string DATA_KEY(32, 'k');

const Primitives& implementation(int index) {
  return index == 0 ? base::crypto::detail::openssl_primitives() : base::crypto::detail::gcrypt_primitives();
}

void label(benchmark::State& state) { state.SetLabel(std::string(implementation(int(state.range(0))).name())); }

const backup_format::X25519PublicKey& public_key() {
  static const backup_format::X25519PublicKey key{backup_format::public_key_bytes(backup_format::bytes_of(DATA_KEY))};
  return key;
}

// Sealing where the image lies, as the daily backup does.
void BM_SealContainer(benchmark::State& state) {
  ScopedPrimitives use(implementation(int(state.range(0))));
  std::vector<std::uint8_t> image(CONTAINER_BYTES, 0x5a);
  const std::vector<std::uint8_t> header(600, '{');
  for (auto _ : state) {
    const backup_format::ByteBuffer container = backup_format::encrypt_bytes(image, public_key(), header);
    benchmark::DoNotOptimize(container.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * CONTAINER_BYTES));
  label(state);
}

void BM_OpenContainer(benchmark::State& state) {
  ScopedPrimitives use(implementation(int(state.range(0))));
  const std::vector<std::uint8_t> image(CONTAINER_BYTES, 0x5a);
  const backup_format::ByteBuffer container = backup_format::encrypt_bytes(image, public_key(), std::vector<std::uint8_t>(600, '{'));
  for (auto _ : state) {
    const backup_format::ByteBuffer plain = backup_format::decrypt_bytes(container, backup_format::bytes_of(DATA_KEY));
    benchmark::DoNotOptimize(plain.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * CONTAINER_BYTES));
  label(state);
}

// What setting or unlocking the application password costs.
void BM_Argon2idDefaultCost(benchmark::State& state) {
  ScopedPrimitives use(implementation(int(state.range(0))));
  const backend::shared::crypto::Bytes salt(16, 0x42);
  for (auto _ : state) {
    const auto key = backend::shared::crypto::derive_key("kiraz-tohumcuk-öçşüığ", salt);
    benchmark::DoNotOptimize(key.data());
  }
  label(state);
}

// Arguments: 0 OpenSSL/libargon2, 1 libgcrypt.
BENCHMARK(BM_SealContainer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(2);
BENCHMARK(BM_OpenContainer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(2);
BENCHMARK(BM_Argon2idDefaultCost)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(1);

}  // namespace
