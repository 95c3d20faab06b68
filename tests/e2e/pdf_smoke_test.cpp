// The PDF smoke test as users run it: the real executable, the real plugin,
// the real web engine and the real fontconfig.
#include <gmock/gmock.h>
#include <gtest/gtest.h>


#include "desktop/child_process.hpp"
#include "tests/support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::lines_of;
using testsupport::ProcessOptions;
using testsupport::read_file;
using testsupport::run_process;
using testsupport::TempDir;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const char* const SAMPLE = "ĞÜŞİÖÇ ığüşiöç";

fs::path built_plugin() { return fs::path(ORLAVEX_TEST_BINARY_DIR) / "plugins" / "liborlavex-pdf.so"; }

class PdfSmokeProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(built_plugin())) GTEST_SKIP() << "the orlavex-pdf plugin was not built";
    // Every folder the launcher could use lies inside the test's own folder.
    options_.cwd = dir_.path();
    options_.env["HOME"] = (dir_ / "ev").string();
    options_.env["XDG_DATA_HOME"] = (dir_ / "ev" / "share").string();
    options_.env["XDG_STATE_HOME"] = (dir_ / "ev" / "state").string();
    options_.env["XDG_CACHE_HOME"] = (dir_ / "ev" / "cache").string();
    options_.env["XDG_RUNTIME_DIR"] = std::nullopt;
    options_.env["TMPDIR"] = (dir_ / "gecici").string();
    options_.env["OX_APP_HOME"] = std::nullopt;
    options_.env["FONTCONFIG_FILE"] = std::nullopt;
    options_.env["FONTCONFIG_PATH"] = std::nullopt;
    options_.env["OX_RTHOOK_UYARI"] = std::nullopt;
    fs::create_directories(dir_ / "ev");
    fs::create_directories(dir_ / "gecici");
  }

  TempDir dir_;
  ProcessOptions options_;
};

// What the PDF says, read with the system's own PDF tools rather than with
// the plugin under test; empty when the tool is missing.
std::string pdf_tool(const std::string& tool, const std::vector<std::string>& args) {
  const auto program = desktop::find_program(tool);
  if (!program) return {};
  return run_process(*program, args).out;
}

TEST_F(PdfSmokeProcessTest, RendersTheTurkishSampleInDejaVu) {
  const auto result = run_process(testsupport::orlavex_exe(), {"--pdf-duman", "cikti/deneme.pdf"}, options_);

  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "");
  const auto lines = lines_of(result.err);
  ASSERT_EQ(lines.size(), 2u) << result.err;
  EXPECT_EQ(lines[0], "PDF duman testi başarılı: cikti/deneme.pdf");
  EXPECT_THAT(lines[1], testing::MatchesRegex(R"(Fontlar: \['/[A-Z]{6}\+DejaVuSans'\])"));

  const fs::path pdf = dir_ / "cikti" / "deneme.pdf";
  ASSERT_TRUE(fs::is_regular_file(pdf));
  EXPECT_THAT(read_file(pdf), StartsWith("%PDF-"));
  if (desktop::find_program("pdftotext")) {
    const std::string text = pdf_tool("pdftotext", {pdf.string(), "-"});
    EXPECT_THAT(text, HasSubstr(SAMPLE));
    EXPECT_THAT(text, HasSubstr("Orlavex PDF duman testi."));
    EXPECT_THAT(pdf_tool("pdfinfo", {pdf.string()}), HasSubstr("(A4)"));
    EXPECT_THAT(pdf_tool("pdffonts", {pdf.string()}), HasSubstr("+DejaVuSans"));
  }
}

TEST_F(PdfSmokeProcessTest, WithAutotestItOnlyWritesTheDefaultPdf) {
  const auto result = run_process(testsupport::orlavex_exe(), {"--autotest", "--pdf-duman"}, options_);

  const fs::path pdf = dir_ / "gecici" / "orlavex-pdf-duman.pdf";
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(fs::is_regular_file(pdf));
  EXPECT_THAT(result.err, HasSubstr("PDF duman testi başarılı: " + pdf.string()));
  // No data folder, log, lock or cache of the launcher.
  for (const char* area : {"share", "state", "cache"}) {
    EXPECT_FALSE(fs::exists(dir_ / "ev" / area / "orlavex")) << area;
  }
}

// The PDF cannot be written (here a folder blocks its working name, as a
// full disk would): the run fails with 8, and the PDF of an earlier run is
// still there, untouched, not replaced by part of this one.
TEST_F(PdfSmokeProcessTest, AFailedRunLeavesTheEarlierPdfAsItWas) {
  testsupport::write_file(dir_ / "rapor.pdf", "%PDF-1.4 earlier run");
  fs::create_directories(dir_ / "rapor.pdf.tmp");

  const auto result = run_process(testsupport::orlavex_exe(), {"--pdf-duman", "rapor.pdf"}, options_);

  EXPECT_EQ(result.exit_code, 8) << result.err;
  EXPECT_THAT(lines_of(result.err),
              testing::ElementsAre(StartsWith("HATA: PDF duman testi çöktü: PdfEngineError(")));
  EXPECT_TRUE(read_file(dir_ / "rapor.pdf") == "%PDF-1.4 earlier run") << "the earlier PDF was replaced";
  EXPECT_TRUE(fs::is_directory(dir_ / "rapor.pdf.tmp"));
}

// fontconfig limited (through the shipped template) to a folder without
// DejaVu: the text still comes out, the font test fails and says why.
TEST_F(PdfSmokeProcessTest, SystemFontFallbackFailsWithTheDiagnosis) {
  const fs::path noto = "/usr/share/fonts/truetype/noto/NotoSansMono-Regular.ttf";
  if (!fs::exists(noto)) GTEST_SKIP() << "fonts-noto-mono is not installed";
  const fs::path fonts = dir_ / "yabanci-fontlar";
  fs::create_directories(fonts);
  fs::copy_file(noto, fonts / noto.filename());
  const fs::path cache = dir_ / "fc-cache";
  fs::create_directories(cache / "fontconfig");
  std::string conf = read_file(testsupport::source_root() / "fonts.conf.tmpl");
  conf.replace(conf.find("@FONT_DIR@"), 10, fonts.string());
  conf.replace(conf.find("@CACHE_DIR@"), 11, (cache / "fontconfig").string());
  testsupport::write_file(cache / "fonts.conf", conf);
  options_.env["FONTCONFIG_FILE"] = (cache / "fonts.conf").string();
  options_.env["FONTCONFIG_PATH"] = cache.string();

  const auto result = run_process(testsupport::orlavex_exe(), {"--pdf-duman", "x.pdf"}, options_);

  EXPECT_EQ(result.exit_code, 8) << result.err;
  const auto lines = lines_of(result.err);
  ASSERT_GE(lines.size(), 7u) << result.err;
  EXPECT_THAT(lines[0], testing::MatchesRegex(R"(HATA: PDF gömülü DejaVu fontu ile dizilmemiş \(bulunan fontlar: )"
                                              R"(\['/[A-Z]{6}\+NotoSansMono-Regular'\]\)\. Fontconfig sistem )"
                                              R"(fontuna düşmüş olabilir\.)"));
  EXPECT_EQ(lines[1], "  FONTCONFIG_FILE=" + (cache / "fonts.conf").string());
  EXPECT_EQ(lines[2], "  FONTCONFIG_PATH=" + cache.string());
  EXPECT_THAT(lines[3], StartsWith("  OX_RTHOOK_UYARI="));
  EXPECT_EQ(lines[4], "  fonts.conf var mı: True");
  EXPECT_EQ(lines[5], "  fonts.conf içeriği (ilk 400 karakter):");
  EXPECT_THAT(result.err, HasSubstr("  gömülü font dizini: "));
}

// A self-contained install folder: the plugin is found beside the
// executable, and a missing front end is the hook's warning, logged once by
// the next normal launch.
TEST_F(PdfSmokeProcessTest, PackedBundleFindsItsPluginAndReportsAMissingFrontEnd) {
  const fs::path bundle = dir_ / "Orlavex";
  fs::create_directories(bundle / "plugins");
  fs::copy_file(testsupport::orlavex_exe(), bundle / "orlavex");
  fs::copy_file(built_plugin(), bundle / "plugins" / built_plugin().filename());
  fs::copy_file(testsupport::source_root() / "VERSION", bundle / "VERSION");
  testsupport::write_file(bundle / ".orlavex-bundle", "");

  const auto smoke = run_process(bundle / "orlavex", {"--pdf-duman", "x.pdf"}, options_);
  EXPECT_EQ(smoke.exit_code, 0) << smoke.err;

  run_process(bundle / "orlavex", {"--autotest", "--data-dir", (dir_ / "veri").string()}, options_);
  const std::string log = read_file(dir_ / "veri" / "logs" / "uygulama.log");
  const std::string warning =
      "Paket ortamı uyarısı: Arayüz dosyaları bulunamadı: " + (bundle / "frontend" / "dist").string();
  const auto first = log.find(warning);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(warning, first + 1), std::string::npos) << log;

  fs::remove(bundle / "plugins" / built_plugin().filename());
  const auto missing = run_process(bundle / "orlavex", {"--pdf-duman", "x.pdf"}, options_);
  EXPECT_EQ(missing.exit_code, 8);
  EXPECT_THAT(lines_of(missing.err),
              testing::ElementsAre(StartsWith("HATA: PDF duman testi çöktü: PluginLoadError(\"'orlavex-pdf' "
                                              "eklentisi bulunamadı: " +
                                              (bundle / "plugins").string())));
}

}  // namespace
