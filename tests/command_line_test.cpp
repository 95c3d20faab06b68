/*
 * Runs argument lists through the desktop program's parser and checks its three outcomes: parsed
 * values, a usage error, or help. An accepted list comes back as maps of flags and values; the
 * other two leave the parser as a thrown ParserExit that carries a status and the text for either
 * stream. The last test hands parsed arguments to resolve_paths, which also works through the
 * OX_APP_HOME environment variable.
 */
#include "desktop/command_line.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/path_text.hpp"
#include "tests/support/test_support.hpp"

namespace desktop {
namespace {

using testing::HasSubstr;

ParsedArguments parse(const std::vector<std::string>& args) { return build_parser().parse(args); }

// Turns the thrown ParserExit into a return value. If nothing is thrown, the test is marked failed
// without stopping, and the empty ParserExit returned lets the caller's checks go on.
ParserExit parse_exit(const std::vector<std::string>& args) {
  try {
    parse(args);
  } catch (const ParserExit& exit) {
    return exit;
  }
  ADD_FAILURE() << "parser accepted the arguments";
  return {};
}

TEST(BuildParserTest, AcceptedForms) {
  const struct {
    std::vector<std::string> args;
    bool autotest;
    std::optional<std::string> data_dir;
  } cases[] = {
      {{}, false, std::nullopt},
      {{"--autotest"}, true, std::nullopt},
      {{"--auto"}, true, std::nullopt},
      {{"--a"}, true, std::nullopt},
      {{"--data-dir", "D"}, false, "D"},
      {{"--data-dir=D"}, false, "D"},
      {{"--data", "D"}, false, "D"},
      {{"--d=x=y"}, false, "x=y"},
      {{"--data-dir=", "--autotest"}, true, ""},
      {{"--data-dir", "A", "--data-dir=B"}, false, "B"},  // the last one counts
      {{"--data-dir", "~/ox"}, false, "~/ox"},
  };
  for (const auto& c : cases) {
    const ParsedArguments parsed = parse(c.args);
    // at() throws on a missing key, so these checks also require an entry for an option that was
    // not given: false for the flag, nullopt for the value.
    EXPECT_EQ(parsed.flags.at("--autotest"), c.autotest) << testing::PrintToString(c.args);
    EXPECT_EQ(parsed.values.at("--data-dir"), c.data_dir) << testing::PrintToString(c.args);
  }
}

TEST(BuildParserTest, UsageErrorsEndWithTwoOnStandardError) {
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"}, {"--data-dir"}, {"--pdf-duman=x"}, {"--pdf-duman"}, {"--kripto-duman"},
      {"stray"},   {"--autotest=1"}, {"--data-dir", "--autotest"}, {"-x"},
  };
  for (const auto& args : cases) {
    const ParserExit exit = parse_exit(args);
    EXPECT_EQ(exit.status, 2) << testing::PrintToString(args);
    EXPECT_TRUE(exit.out.empty());
    EXPECT_THAT(exit.err, HasSubstr("kullanım: orlavex"));
    EXPECT_THAT(exit.err, HasSubstr("\norlavex: hata: "));
  }
}

TEST(BuildParserTest, HelpGoesToStandardOutputWithZero) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-h"}, {"--help"}, {"--he"}, {"--autotest", "--help"}}) {
    const ParserExit exit = parse_exit(args);
    EXPECT_EQ(exit.status, 0);
    EXPECT_TRUE(exit.err.empty());
    EXPECT_THAT(exit.out, HasSubstr("kullanım: orlavex"));
    EXPECT_THAT(exit.out, HasSubstr("Orlavex — okul disiplin süreçleri masaüstü programı."));
    EXPECT_THAT(exit.out, HasSubstr("Pencere açmadan açılış adımlarını koşar, sağlık denetimi yapıp çıkar."));
    EXPECT_THAT(exit.out, HasSubstr("Veri klasörünü değiştirir (taşınabilir kip ve testler için)."));
  }
}

TEST(ResolvePathsTest, NonEmptyDataDirBecomesAppHomeUnchanged) {
  testsupport::ScopedEnv keep("OX_APP_HOME", "onceki");
  EXPECT_EQ(resolve_paths({false, std::string("")}).root, "onceki");
  EXPECT_EQ(resolve_paths({false, std::nullopt}).root, "onceki");
  // This call must come last: it writes the given folder to OX_APP_HOME, replacing the value the
  // two calls above fall back on. The tilde stays as typed.
  EXPECT_EQ(resolve_paths({false, std::string("~/göreli")}).root, base::path_from_utf8("~/göreli"));
  EXPECT_EQ(*base::env_get(nullptr, "OX_APP_HOME"), "~/göreli");
}

}  // namespace
}  // namespace desktop
