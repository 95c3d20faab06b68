#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test; then
# builds the unit tests again with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs them there.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
jobs="$(nproc)"

# The library graph: no include points up, no two modules include each other.
python3 "$root/scripts/check-include-graph.py"

# A missing plugin dependency fails here rather than skipping the window and
# PDF tests; a test that skips anyway fails the run unless
# tests/allowed_skips.txt gives it a reason that holds on this platform.
# The package layout is switched off explicitly: scripts/package-test.sh
# turns it on in this folder only for as long as it runs.
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORLAVEX_REQUIRE_PLUGINS=ON \
  -DORLAVEX_DEB=OFF
cmake --build "$root/build" -j "$jobs"
(cd "$root/build" && python3 "$root/scripts/ctest-no-skips.py" --platform linux -- --output-on-failure -j "$jobs")

cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DORLAVEX_SANITIZE=ON -DORLAVEX_BUILD_PLUGINS=OFF -DORLAVEX_BUILD_BENCH=OFF
cmake --build "$root/build-asan" -j "$jobs"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
(cd "$root/build-asan" &&
  python3 "$root/scripts/ctest-no-skips.py" --platform linux --platform sanitize -- --output-on-failure -j "$jobs" -L unit)

# The launcher built on libgcrypt, the crypto of the Windows build: its
# crypto smoke test, the whole-launch backup tests and the restore tool's.
cmake -S "$root" -B "$root/build-gcrypt" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORLAVEX_CRYPTO=gcrypt \
  -DORLAVEX_BUILD_PLUGINS=OFF -DORLAVEX_BUILD_BENCH=OFF
cmake --build "$root/build-gcrypt" -j "$jobs" --target orlavex orlavex-dev orlavex-yedek \
  e2e_backup_launch_test e2e_crypto_smoke_test e2e_restore_test
for test in e2e_crypto_smoke_test e2e_backup_launch_test e2e_restore_test; do
  "$root/build-gcrypt/tests/$test"
done

# Every parser of outside bytes meets a fuzzer for a bounded number of inputs.
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORLAVEX_BUILD_FUZZ=ON -DORLAVEX_BUILD_TESTS=OFF -DORLAVEX_BUILD_PLUGINS=OFF -DORLAVEX_BUILD_BENCH=OFF
cmake --build "$root/build-fuzz" -j "$jobs"
for fuzzer in "$root"/build-fuzz/fuzz/*_fuzz; do
  echo "fuzz: $(basename "$fuzzer")"
  "$fuzzer" -runs=20000 -max_total_time=60 -print_final_stats=0 2>&1 | tail -n 2
done

# The Windows code, cross-compiled with mingw-w64 and run under wine.
bash "$root/scripts/windows-test.sh"

# The Debian package, built from the same build folder, installed, run from
# the PATH and removed again.
bash "$root/scripts/package-test.sh" "$root/build"
