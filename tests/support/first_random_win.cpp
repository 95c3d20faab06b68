// Under wine, the first gathering of entropy makes wine print a note of its
// own ("run 'diskperf -y'") on standard error, once per process. Drawing
// random bytes before the first case lets the note go to the real stream, so
// a case that holds standard error to an exact text sees only the program's.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "base/crypto.hpp"

namespace {

class FirstRandomDraw : public testing::Environment {
 public:
  void SetUp() override {
    std::array<std::uint8_t, 16> bytes{};
    base::crypto::random_bytes(bytes);
  }
};

const testing::Environment* const first_random_draw = testing::AddGlobalTestEnvironment(new FirstRandomDraw);

}  // namespace
