#include "giris/giris.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace giris {
namespace {

using Args = std::vector<std::string>;

struct Calls {
  std::vector<std::string> order;
  std::filesystem::path pdf_target;
  Args launch_args;
};

Modes recording(Calls& calls, int crypto = 0, int pdf = 0) {
  return Modes{
      [&calls, crypto] { calls.order.push_back("crypto"); return crypto; },
      [&calls](const Args&) { calls.order.push_back("target"); return std::filesystem::path("t.pdf"); },
      [&calls, pdf](const std::filesystem::path& p) { calls.order.push_back("pdf"); calls.pdf_target = p; return pdf; },
      [&calls](const Args& a) { calls.order.push_back("launch"); calls.launch_args = a; return 42; },
  };
}

TEST(GirisDispatchTest, WholeArgumentFlagsChooseTheMode) {
  const struct {
    Args args;
    std::vector<std::string> order;
    int result;
  } cases[] = {
      {{"--kripto-duman"}, {"crypto"}, 0},
      {{"--pdf-duman", "--kripto-duman"}, {"crypto"}, 0},  // crypto wins
      {{"x", "--pdf-duman", "out.pdf"}, {"target", "pdf"}, 0},
      {{"--autotest", "--pdf-duman"}, {"target", "pdf"}, 0},  // no startup step runs
      {{"--pdf-duman=x"}, {"launch"}, 42},                    // joined: not the flag
      {{"--kripto"}, {"launch"}, 42},                         // shortened: not the flag
      {{"--autotest", "--data-dir", "D"}, {"launch"}, 42},
  };
  for (const auto& c : cases) {
    Calls calls;
    EXPECT_EQ(run(c.args, recording(calls)), c.result) << testing::PrintToString(c.args);
    EXPECT_EQ(calls.order, c.order) << testing::PrintToString(c.args);
  }
}

TEST(GirisDispatchTest, LaunchGetsTheListUnchanged) {
  Calls calls;
  run(Args{"--data-dir=D", "--auto"}, recording(calls));
  EXPECT_EQ(calls.launch_args, (Args{"--data-dir=D", "--auto"}));
}

TEST(GirisDispatchTest, SmokeResultsPassThrough) {
  Calls calls;
  EXPECT_EQ(run(Args{"--kripto-duman"}, recording(calls, EXIT_CRYPTO_SMOKE_FAILED)), 9);
  EXPECT_EQ(run(Args{"--pdf-duman"}, recording(calls, 0, EXIT_PDF_SMOKE_FAILED)), 8);
}

TEST(GirisDispatchTest, CrashesBecomeOneLineAndTheirExitCode) {
  Calls calls;
  Modes modes = recording(calls);
  modes.crypto_smoke = []() -> int { throw std::runtime_error("anahtar 'x' yok"); };
  modes.pdf_target = [](const Args&) -> std::filesystem::path { throw std::invalid_argument("hedef"); };
  testing::internal::CaptureStderr();
  EXPECT_EQ(run(Args{"--kripto-duman"}, modes), 9);
  EXPECT_EQ(run(Args{"--pdf-duman"}, modes), 8);
  modes.pdf_target = [](const Args&) { return std::filesystem::path("t.pdf"); };
  modes.pdf_smoke = [](const std::filesystem::path&) -> int { throw 7; };
  EXPECT_EQ(run(Args{"--pdf-duman"}, modes), 8);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "HATA: kripto duman testi çöktü: runtime_error(\"anahtar 'x' yok\")\n"
            "HATA: PDF duman testi çöktü: invalid_argument('hedef')\n"
            "HATA: PDF duman testi çöktü: UnknownError('')\n");
}

}  // namespace
}  // namespace giris
