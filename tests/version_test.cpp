#include "data/version.hpp"
#include "data/version_stamp.hpp"

#include <gtest/gtest.h>

#include "data/errors.hpp"
#include "data/version_internal.hpp"
#include "data/version_stamp_internal.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/test_support.hpp"

namespace data {
namespace {

namespace fs = std::filesystem;
using testsupport::LogCapture;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

TEST(VersionKeyTest, WorkedComparisons) {
  enum Relation { Before, Equal };
  struct Case {
    const char* left;
    Relation relation;
    const char* right;
  } cases[] = {
      {"1.0.0-dev", Before, "1.0.0"},
      {"1.4.0-dev", Before, "1.4.0"},
      {"1.0.0-beta.2", Before, "1.0.0-beta.10"},
      {"1.0.0-1", Before, "1.0.0-alpha"},
      {"1.0.0-alpha", Before, "1.0.0-alpha.1"},
      {"1.0.0-alpha.1", Before, "1.0.0-alpha.beta"},
      {"1.0.0-alpha", Before, "1.0.0-beta"},
      {"1.0.0-Beta", Before, "1.0.0-alpha"},
      {"1.0.0-rc.1", Before, "1.0.0-rc.1.0"},
      {"1.0.0-x", Before, "1.0.0-x-y"},
      {"1.9.9", Before, "2.0.0-dev"},
      {"9.9", Before, "10.0"},
      {"1.2", Equal, "1.2.0.0"},
      {"1.2.3.4.5", Equal, "1.2.3.4"},
      {"1.02", Equal, "1.2"},
      {"1.0.0-beta.01", Equal, "1.0.0-beta.1"},
      {"1.2rc1", Equal, "1.2"},
      {"1.0.0+5", Equal, "1.0.0"},
      {"ver1.2.3", Equal, "0.2.3"},
      {"1..2", Equal, "1.0.2"},
      {"1.0.0-", Equal, "1.0.0"},
      {"", Equal, "0.0.0"},
      {" \t1.2.3\n ", Equal, "1.2.3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("'") + c.left + "' vs '" + c.right + "'");
    const VersionKey left = version_key(c.left);
    const VersionKey right = version_key(c.right);
    if (c.relation == Before) {
      EXPECT_TRUE(left < right);
      EXPECT_TRUE(right > left);
    } else {
      EXPECT_TRUE(left == right);
      EXPECT_TRUE((left <=> right) == 0);
    }
  }
}

TEST(VersionKeyTest, DigitRunsOfAnyLengthCompareByValue) {
  struct Case {
    const char* smaller;
    const char* larger;
  } cases[] = {
      {"1.99999999999999999999999999999", "1.100000000000000000000000000000"},
      {"18446744073709551615", "18446744073709551616"},  // past 64 bits
      {"1.0.0-rc.99999999999999999999999", "1.0.0-rc.100000000000000000000000"},
      {"1.0.0-rc.99999999999999999999999", "1.0.0-rc.a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.smaller) + " < " + c.larger);
    EXPECT_LT(version_key(c.smaller), version_key(c.larger));
  }
  EXPECT_EQ(version_key("000000000000000000000000000001.0"), version_key("1"));
}

TEST(VersionKeyTest, KeyPartsAndPrereleaseIdentifiers) {
  const VersionKey key = version_key(" 2. 3x .4-rc..07.ab1");
  EXPECT_EQ(key.numbers[0].digits(), "2");
  EXPECT_EQ(key.numbers[1].digits(), "3");
  EXPECT_EQ(key.numbers[2].digits(), "4");
  EXPECT_EQ(key.numbers[3].digits(), "0");
  EXPECT_EQ(key.release, 0);
  const std::vector<PrereleaseIdentifier> expected = {std::string("rc"), std::string(""), DecimalNumber("7"),
                                                      std::string("ab1")};
  EXPECT_EQ(key.identifiers, expected);
  EXPECT_TRUE(detail::prerelease_key("").empty());
  // A piece is not trimmed, so " 1" is alphanumeric.
  EXPECT_EQ(detail::prerelease_key(" 1"), std::vector<PrereleaseIdentifier>{std::string(" 1")});
}

class AppVersionTest : public ::testing::Test {
 protected:
  TempDir resources;
  std::optional<std::string> version_file;  // content, or missing
  std::string run(const base::Environ& variables) {
    if (version_file) write_file(resources / VERSION_FILE_NAME, *version_file);
    return get_app_version(&variables, resources.path());
  }
};

TEST_F(AppVersionTest, EnvironmentThenVersionFileThenFallback) {
  const std::string warning = "WARNING Sürüm dosyası okunamadı; 0.0.0 varsayılıyor.";
  struct Case {
    const char* name;
    std::optional<std::string> env;
    std::optional<std::string> file;
    std::string expected;
    bool warns;
  } cases[] = {
      {"environment wins, trimmed", "  2.0.0-rc.1 \n", "9.9.9", "2.0.0-rc.1", false},
      {"blank environment gives the empty version", "   ", "9.9.9", "", false},
      {"empty environment counts as absent", "", "1.4.0\n", "1.4.0", false},
      {"file trimmed", std::nullopt, "1.4.0\n", "1.4.0", false},
      {"whole content counts", std::nullopt, " 1.4.0\nbuild 7\r\n", "1.4.0\nbuild 7", false},
      {"non-ASCII kept", std::nullopt, "1.4.0-çalışma", "1.4.0-çalışma", false},
      {"empty file", std::nullopt, "", "0.0.0", false},
      {"blank file", std::nullopt, " \n\t", "0.0.0", false},
      {"missing file", std::nullopt, std::nullopt, "0.0.0", true},
      {"not UTF-8", std::nullopt, "1.4.\xff\xfe", "0.0.0", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(resources / VERSION_FILE_NAME);
    version_file = c.file;
    base::Environ variables;
    if (c.env) variables[ENV_APP_VERSION] = *c.env;
    LogCapture log(VERSION_LOGGER_NAME);
    EXPECT_EQ(run(variables), c.expected);
    EXPECT_EQ(log.lines(), c.warns ? std::vector<std::string>{warning} : std::vector<std::string>{});
  }
}

TEST_F(AppVersionTest, VersionFolderInsteadOfFileIsUnreadable) {
  fs::create_directory(resources / VERSION_FILE_NAME);
  LogCapture log(VERSION_LOGGER_NAME);
  EXPECT_EQ(run({}), "0.0.0");
  EXPECT_EQ(log.lines().size(), 1u);
}

class StampTest : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path stamp = dir / "data" / "surum.json";
};

TEST_F(StampTest, MalformedStampsReadAsNone) {
  struct Case {
    const char* name;
    std::string content;
  } cases[] = {
      {"empty file", ""},
      {"empty object", "{}"},
      {"array", "[]"},
      {"array holding a stamp", R"([{"app_version": "9.0.0"}])"},
      {"null", "null"},
      {"string", R"("9.0.0")"},
      {"blank version", R"({"app_version": "   "})"},
      {"null version", R"({"app_version": null})"},
      {"false version", R"({"app_version": false})"},
      {"zero version", R"({"app_version": 0})"},
      {"zero float version", R"({"app_version": 0.0})"},
      {"empty array version", R"({"app_version": []})"},
      {"empty object version", R"({"app_version": {}})"},
      {"only written_at", R"({"written_at": "2025-03-04T09:15:02+03:00"})"},
      {"not JSON", "surum 9.0.0"},
      {"cut short", "{\n  \"app_version\": \"9.0"},
      {"trailing garbage", R"({"app_version": "9.0.0"} x)"},
      {"byte-order mark", "\xEF\xBB\xBF{\"app_version\": \"9.0.0\"}"},
      {"not UTF-8", "{\"app_version\": \"9.0.0\xff\"}"},
      {"UTF-16", std::string("{\0\"\0a\0", 6)},
      {"comment", "// 9\n{\"app_version\": \"9.0.0\"}"},
      {"deep nesting", std::string(100000, '[')},
      {"negative zero version", R"({"app_version": -0.0e5})"},
      {"number with a leading zero", R"({"app_version": 01})"},
      {"number without fraction digits", R"({"app_version": 1.})"},
      {"number run into a letter", R"({"app_version": 1x})"},
      {"number whose digits would pass a megabyte", R"({"app_version": 1e2000000})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(stamp, c.content);
    EXPECT_EQ(read_version_stamp(stamp), std::nullopt);
    EXPECT_NO_THROW(ensure_stamp_compatible(stamp, "1.0.0"));
  }
}

TEST_F(StampTest, MissingFolderAndSpecialFilesReadAsNoneWithoutBlocking) {
  EXPECT_EQ(read_version_stamp(stamp), std::nullopt);  // no folder, no file
  fs::create_directories(stamp);
  EXPECT_EQ(read_version_stamp(stamp), std::nullopt);  // a folder
  fs::remove(stamp);
  write_file(stamp, std::string(2 << 20, ' ') + R"({"app_version": "9.0.0"})");
  EXPECT_EQ(read_version_stamp(stamp), std::nullopt);  // far larger than any stamp
}

TEST_F(StampTest, FifoReadsAsNoneWithoutBlocking) {
  fs::create_directories(stamp.parent_path());
  // Opening a FIFO would wait for a writer.
  if (!testsupport::make_fifo(stamp)) GTEST_SKIP() << "Windows has no FIFOs in the file system";
  EXPECT_EQ(read_version_stamp(stamp), std::nullopt);
}

TEST_F(StampTest, MemberValuesReadAsText) {
  struct Case {
    std::string content;
    VersionStamp expected;
  } cases[] = {
      {R"({"app_version": "1.4.0", "written_at": "2025-03-04T09:15:02+03:00"})",
       {"1.4.0", "2025-03-04T09:15:02+03:00"}},
      {R"({"written_at": " x ", "app_version": " 1.4.0\n", "other": 1})", {"1.4.0", " x "}},
      {R"({"app_version": 2})", {"2", ""}},
      {R"({"app_version": 2.5, "written_at": null})", {"2.5", ""}},
      {R"({"app_version": -3, "written_at": 0})", {"-3", ""}},
      {R"({"app_version": true, "written_at": false})", {"true", ""}},
      {R"({"app_version": [1, 2]})", {"[1,2]", ""}},
      {R"({"app_version": [1e2, 0, -0.5, "a\"b", {"k": null, "l": [[], {}]}], "written_at": {"x": true}})",
       {R"([100,0,-0.5,"a\"b",{"k":null,"l":[[],{}]}])", R"({"x":true})"}},
      {R"({"app_version": "1.0\"2e", "written_at": "-3"})", {"1.0\"2e", "-3"}},
      {R"({"app_version": "1.0", "app_version": "2.0"})", {"2.0", ""}},
      {"{\"app_version\": \"1.4.0-\\u00e7al\\u0131\\u015fma\"}", {"1.4.0-çalışma", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    write_file(stamp, c.content);
    EXPECT_EQ(read_version_stamp(stamp), c.expected);
  }
}

// A number is its exact value written out in decimal: never rounded to a
// machine number, whatever its length, and without an exponent.
TEST_F(StampTest, NumbersReadDigitForDigitInDecimal) {
  const std::string four_hundred_digits = "1" + std::string(399, '7');
  const struct {
    std::string number;
    std::string text;
  } cases[] = {
      {"99999999999999999999999", "99999999999999999999999"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "18446744073709551616"},
      {"-18446744073709551617", "-18446744073709551617"},
      {four_hundred_digits, four_hundred_digits},  // past the range of a double
      {"1e23", "100000000000000000000000"},
      {"1E+2", "100"},
      {"1.5e1", "15"},
      {"25e-1", "2.5"},
      {"1e-3", "0.001"},
      {"-12.5e-4", "-0.00125"},
      {"2.50", "2.5"},
      {"1.0", "1"},
      {"0.1000000000000000055511151231257827", "0.1000000000000000055511151231257827"},
      {"100e-2", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    write_file(stamp, R"({"written_at": )" + c.number + R"(, "app_version": )" + c.number + "}");
    EXPECT_EQ(read_version_stamp(stamp), (VersionStamp{c.text, c.text}));
  }
}

TEST_F(StampTest, MembersNestedBeyondAnyStackReadAsText) {
  // 400,000 levels: far past what a recursive reader or writer survives, and
  // still within the size of a file the reader accepts.
  constexpr std::size_t depth = 400000;
  const std::string arrays = std::string(depth, '[') + std::string(depth, ']');
  std::string objects;
  for (std::size_t i = 0; i < depth / 4; ++i) objects += R"({"a":)";
  objects += "1" + std::string(depth / 4, '}');
  const struct {
    const char* name;
    std::string content;
    VersionStamp expected;
  } cases[] = {
      {"arrays as the version", R"({"app_version": )" + arrays + "}", {arrays, ""}},
      {"objects as the version", R"({"app_version": )" + objects + "}", {objects, ""}},
      {"arrays beside a version", R"({"app_version": "1.4.0", "x": )" + arrays + "}", {"1.4.0", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(stamp, c.content);
    const std::optional<VersionStamp> read = read_version_stamp(stamp);
    ASSERT_TRUE(read);
    EXPECT_TRUE(*read == c.expected) << read->app_version.substr(0, 40);
    EXPECT_NO_THROW(ensure_stamp_compatible(stamp, "1.4.0"));
  }
}

// Sets TZ for one test; the C library reads it again through tzset().
class TimeZone {
 public:
  explicit TimeZone(const char* tz) : env_("TZ", tz) { ::tzset(); }
  ~TimeZone() { ::tzset(); }

 private:
  testsupport::ScopedEnv env_;
};

TEST(StampTextTest, ExactFourLinesWithLocalOffset) {
  const std::time_t at = 1741068902;  // 2025-03-04 06:15:02 UTC
  struct Case {
    const char* tz;
    const char* version;
    const char* line_end;
    std::string expected;
  } cases[] = {
      {"<+03>-3", "1.4.0", "\n",
       "{\n  \"app_version\": \"1.4.0\",\n  \"written_at\": \"2025-03-04T09:15:02+03:00\"\n}"},
      {"<+03>-3", "1.4.0", "\r\n",
       "{\r\n  \"app_version\": \"1.4.0\",\r\n  \"written_at\": \"2025-03-04T09:15:02+03:00\"\r\n}"},
      {"UTC0", "1.4.0", "\n",
       "{\n  \"app_version\": \"1.4.0\",\n  \"written_at\": \"2025-03-04T06:15:02+00:00\"\n}"},
      {"<-0330>3:30", "1.4.0", "\n",
       "{\n  \"app_version\": \"1.4.0\",\n  \"written_at\": \"2025-03-04T02:45:02-03:30\"\n}"},
      {"UTC0", "2.0.0-öncü \"a\\b\"\t\x01", "\n",
       "{\n  \"app_version\": \"2.0.0-öncü \\\"a\\\\b\\\"\\t\\u0001\",\n"
       "  \"written_at\": \"2025-03-04T06:15:02+00:00\"\n}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tz) + " " + c.version);
    TimeZone zone(c.tz);
    EXPECT_EQ(detail::stamp_text(c.version, at, c.line_end), c.expected);
  }
}

TEST_F(StampTest, WriteCreatesFoldersReplacesContentAndReadsBack) {
  write_file(stamp, std::string(500, 'x'));
  write_version_stamp(stamp, "1.4.0-çalışma");
  const std::string bytes = read_file(stamp);
  EXPECT_EQ(bytes.find(std::string(1, 'x')), std::string::npos) << "earlier content must be replaced";
  EXPECT_EQ(bytes.rfind("{\n  \"app_version\": \"1.4.0-çalışma\",\n  \"written_at\": \"", 0), 0u) << bytes;
  EXPECT_EQ(bytes.back(), '}');
  const auto read = read_version_stamp(stamp);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->app_version, "1.4.0-çalışma");
  EXPECT_EQ(read->written_at.size(), std::string("2025-03-04T09:15:02+03:00").size()) << read->written_at;

  const fs::path nested = dir / "new" / "deeper" / "surum.json";
  write_version_stamp(nested, "1.0.0");
  EXPECT_EQ(read_version_stamp(nested)->app_version, "1.0.0");
}

TEST_F(StampTest, WriteFailureIsFileSystemError) {
  write_file(dir / "blocker", "a file where a folder is needed");
  EXPECT_THROW(write_version_stamp(dir / "blocker" / "surum.json", "1.0.0"), fs::filesystem_error);
  fs::create_directories(stamp);
  EXPECT_THROW(write_version_stamp(stamp, "1.0.0"), fs::filesystem_error);
}

TEST_F(StampTest, GateRefusesOnlyStrictlyNewerData) {
  struct Case {
    std::string stamp_content;
    const char* running;
    bool refused;
  } cases[] = {
      {R"({"app_version": "9.0.0"})", "1.4.0", true},
      {R"({"app_version": "1.4.0"})", "1.4.0-dev", true},
      {R"({"app_version": 2})", "1.4.0", true},
      {R"({"app_version": 99999999999999999999999})", "1.4.0", true},
      {R"({"app_version": 1e23})", "1.4.0", true},
      {R"({"app_version": )" + std::string(400, '9') + "}", "1.4.0", true},
      {R"({"app_version": 1.3e0})", "1.4.0", false},
      {R"({"app_version": "1.4.0-dev"})", "1.4.0", false},
      {R"({"app_version": "1.4"})", "1.4.0.0", false},
      {R"({"app_version": "1.4.0"})", "1.4.0", false},
      {R"({"app_version": "0.9"})", "1.4.0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stamp_content + " running " + c.running);
    write_file(stamp, c.stamp_content);
    if (c.refused) EXPECT_THROW(ensure_stamp_compatible(stamp, c.running), SchemaTooNewError);
    else EXPECT_NO_THROW(ensure_stamp_compatible(stamp, c.running));
  }
  fs::remove(stamp);
  EXPECT_NO_THROW(ensure_stamp_compatible(stamp, "0.0.0-dev"));
}

TEST_F(StampTest, RefusalNamesBothVersionsAsGiven) {
  const struct {
    std::string app_version;  // as written in the stamp
    const char* shown;
  } cases[] = {
      {R"(" 9.0.0 ")", "9.0.0"},
      {"18446744073709551616", "18446744073709551616"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.app_version);
    write_file(stamp, R"({"app_version": )" + c.app_version + R"(, "written_at": "2030-01-01T00:00:00+03:00"})");
    try {
      ensure_stamp_compatible(stamp, "1.4.0");
      ADD_FAILURE() << "newer data were not refused";
    } catch (const SchemaTooNewError& error) {
      EXPECT_EQ(error.message(), std::string("Bu veri, programın daha yeni bir sürümüyle (") + c.shown +
                                     ") oluşturulmuş. Çalışan sürüm: 1.4.0.");
      EXPECT_EQ(error.hint(),
                "Veriyi bozmamak için program açılmadı. Bu bilgisayardaki programı güncel sürüme yükseltip "
                "yeniden açın.");
      EXPECT_EQ(error.exit_code(), EXIT_SCHEMA_TOO_NEW);
    }
  }
}

}  // namespace
}  // namespace data
