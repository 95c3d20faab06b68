#include "giris/pdf_smoke.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/environ.hpp"
#include "base/printable.hpp"
#include "data/paths.hpp"
#include "desktop/plugin_library.hpp"
#include "giris/fontconfig_diagnosis.hpp"
#include "giris/giris.hpp"
#include "giris/pdf_smoke_internal.hpp"
#include "giris/smoke_tests.hpp"
#include "tests/support/minimal_pdf.hpp"
#include "tests/support/test_support.hpp"

namespace giris {
namespace {

namespace fs = std::filesystem;
using testsupport::lines_of;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::write_file;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Runs `body` and returns what it wrote to standard error, line by line.
template <typename Body>
std::vector<std::string> stderr_lines(Body&& body) {
  ::testing::internal::CaptureStderr();
  body();
  return lines_of(::testing::internal::GetCapturedStderr());
}

TEST(SmokeTargetTest, TakesTheArgumentAfterTheFlagUnlessItIsAnOption) {
  const fs::path fallback = fs::temp_directory_path() / "orlavex-pdf-duman.pdf";
  struct Case {
    std::vector<std::string> args;
    fs::path expected;
  } cases[] = {
      {{"--pdf-duman", "rapor/deneme.pdf"}, "rapor/deneme.pdf"},
      {{"--autotest", "--pdf-duman", "/mutlak/ç.pdf"}, "/mutlak/ç.pdf"},
      {{"--pdf-duman", "--autotest"}, fallback},
      {{"--pdf-duman"}, fallback},
      {{"--pdf-duman", "-"}, fallback},
      {{"--pdf-duman", ""}, fallback},
      {{"a.pdf", "--pdf-duman", "b.pdf", "--pdf-duman", "c.pdf"}, "b.pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(smoke_target(c.args), c.expected) << ::testing::PrintToString(c.args);
}

TEST(SmokeDocumentTest, IsTheTurkishSampleInFourteenLines) {
  EXPECT_EQ(std::string(TURKISH_SAMPLE),
            "\u011E\u00DC\u015E\u0130\u00D6\u00C7 \u0131\u011F\u00FC\u015F\u0069\u00F6\u00E7");
  const std::string html = detail::smoke_document();
  ASSERT_EQ(html.back(), '\n');
  const auto lines = lines_of(html);
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[5], "      @page { size: A4; margin: 20mm; }");
  EXPECT_EQ(lines[6], "      body { font-family: \"DejaVu Sans\", sans-serif; font-size: 12pt; }");
  EXPECT_EQ(lines[10], "    <p>ĞÜŞİÖÇ ığüşiöç</p>");
}

// Runs the test against an engine whose renderer and reader are stand-ins.
class PdfSmokeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_.render = [this](const std::string& html, const fs::path& target) {
      rendered_html_ = html;
      if (render_output_) write_file(target, *render_output_);
    };
    engine_.first_page_text = [this](const fs::path&) { return text_; };
    engine_.first_page_fonts = [this](const fs::path&) {
      ++font_reads_;
      return fonts_;
    };
  }

  int run(const fs::path& target) {
    return run_pdf_smoke_with(target, [this] { return engine_; });
  }

  TempDir dir_;
  PdfEngine engine_;
  std::optional<std::string> render_output_ = "%PDF-1.7 stand-in";  // no value: no file
  std::string text_ = std::string(TURKISH_SAMPLE) + "\nOrlavex PDF duman testi.";
  std::set<std::string> fonts_ = {"/AAAAAA+DejaVuSans"};
  std::string rendered_html_;
  int font_reads_ = 0;
  ScopedEnv fc_file_{"FONTCONFIG_FILE", std::nullopt};
  ScopedEnv fc_path_{"FONTCONFIG_PATH", std::nullopt};
  ScopedEnv warning_{"OX_RTHOOK_UYARI", std::nullopt};
};

TEST_F(PdfSmokeTest, SuccessNamesThePathAndTheFonts) {
  const fs::path target = dir_ / "rapor" / "deneme.pdf";
  int code = -1;
  const auto lines = stderr_lines([&] { code = run(target); });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(rendered_html_, detail::smoke_document());
  EXPECT_THAT(lines, ElementsAre("PDF duman testi başarılı: " + target.string(), "Fontlar: ['/AAAAAA+DejaVuSans']"));
}

TEST_F(PdfSmokeTest, NoOutputFailsAndLeavesTheUsersEarlierFileAsItWas) {
  const fs::path target = dir_ / "eski.pdf";
  write_file(target, "%PDF-1.7 earlier run");
  for (const std::optional<std::string>& output : {std::optional<std::string>(), std::optional<std::string>("")}) {
    render_output_ = output;
    int code = -1;
    const auto lines = stderr_lines([&] { code = run(target); });
    EXPECT_EQ(code, EXIT_PDF_SMOKE_FAILED);
    EXPECT_THAT(lines, ElementsAre("HATA: PDF üretilemedi (" + target.string() + ")."));
    EXPECT_EQ(testsupport::read_file(target), "%PDF-1.7 earlier run");
    EXPECT_THAT(testsupport::names_in(dir_.path()), ElementsAre("eski.pdf"));
  }
}

TEST_F(PdfSmokeTest, RenderingThatBreaksOffLeavesTheEarlierFileAndNoPartOfItsOwn) {
  const fs::path target = dir_ / "eski.pdf";
  write_file(target, "%PDF-1.7 earlier run");
  engine_.render = [](const std::string&, const fs::path& output) {
    write_file(output, "%PDF-1.7 half a page");
    throw PdfEngineError("Tarayıcı motoru PDF üretemedi.");
  };
  Modes modes;
  modes.pdf_target = smoke_target;
  modes.pdf_smoke = [this](const fs::path& pdf) { return run(pdf); };
  int code = -1;
  const auto lines = stderr_lines([&] {
    code = giris::run(std::vector<std::string>{"--pdf-duman", target.string()}, modes);
  });
  EXPECT_EQ(code, EXIT_PDF_SMOKE_FAILED);
  EXPECT_THAT(lines, ElementsAre("HATA: PDF duman testi çöktü: PdfEngineError('Tarayıcı motoru PDF üretemedi.')"));
  EXPECT_EQ(testsupport::read_file(target), "%PDF-1.7 earlier run");
  EXPECT_THAT(testsupport::names_in(dir_.path()), ElementsAre("eski.pdf"));
}

TEST_F(PdfSmokeTest, ACompleteRenderingReplacesTheEarlierFile) {
  const fs::path target = dir_ / "eski.pdf";
  write_file(target, "%PDF-1.7 earlier run");
  int code = -1;
  stderr_lines([&] { code = run(target); });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(testsupport::read_file(target), "%PDF-1.7 stand-in");
  EXPECT_THAT(testsupport::names_in(dir_.path()), ElementsAre("eski.pdf"));
}

TEST_F(PdfSmokeTest, MissingTurkishLettersAreListedWithTheTextRead) {
  text_ = "ĞÜŞIÖÇ iğüşiöç \"x\"";  // dotted capital and dotless small i lost
  int code = -1;
  const auto lines = stderr_lines([&] { code = run(dir_ / "a.pdf"); });
  EXPECT_EQ(code, EXIT_PDF_SMOKE_FAILED);
  EXPECT_THAT(lines, ElementsAre("HATA: PDF metninde Türkçe karakterler bulunamadı: İı",
                                 "Okunan metin: 'ĞÜŞIÖÇ iğüşiöç \"x\"'"));
  EXPECT_EQ(font_reads_, 0);  // the font test runs only after the text test passed
}

TEST_F(PdfSmokeTest, ForeignFontFailsWithTheFontconfigDiagnosisInOrder) {
  fonts_ = {"/BCDEFG+LiberationSans", "/Arial"};
  const fs::path conf = dir_ / "cache" / "fonts.conf";
  write_file(conf, "<fontconfig>\r\n<dir>x</dir>\n</fontconfig>\n");
  ScopedEnv file("FONTCONFIG_FILE", conf.string());
  ScopedEnv path("FONTCONFIG_PATH", "");
  ScopedEnv warning("OX_RTHOOK_UYARI", "Arayüz dosyaları bulunamadı: /x");

  int code = -1;
  const auto lines = stderr_lines([&] { code = run(dir_ / "a.pdf"); });

  EXPECT_EQ(code, EXIT_PDF_SMOKE_FAILED);
  const fs::path fonts_dir = data::resource_root() / "fonts";
  std::vector<std::string> expected = {
      "HATA: PDF gömülü DejaVu fontu ile dizilmemiş (bulunan fontlar: ['/Arial', '/BCDEFG+LiberationSans']). "
      "Fontconfig sistem fontuna düşmüş olabilir.",
      "  FONTCONFIG_FILE=" + conf.string(),
      "  FONTCONFIG_PATH=",
      "  OX_RTHOOK_UYARI=Arayüz dosyaları bulunamadı: /x",
      "  fonts.conf var mı: True",
      "  fonts.conf içeriği (ilk 400 karakter):",
      "    <fontconfig>",
      "    <dir>x</dir>",
      "    </fontconfig>",
      "    ",
      "  gömülü font dizini: " + fonts_dir.string() + " (var mı: " + (fs::exists(fonts_dir) ? "True" : "False") + ")",
  };
  if (fs::is_directory(fonts_dir)) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(fonts_dir)) names.insert(entry.path().filename().string());
    expected.push_back("  içindekiler: " + base::printable_list(names));
  }
  EXPECT_THAT(lines, ElementsAreArray(expected));
}

TEST_F(PdfSmokeTest, MissingPluginIsACrashReportWithStatusEight) {
  Modes modes;
  modes.pdf_target = smoke_target;
  modes.pdf_smoke = [](const fs::path& target) {
    return run_pdf_smoke_with(target, []() -> PdfEngine {
      throw desktop::PluginLoadError("'orlavex-pdf' eklentisi bulunamadı: /x/liborlavex-pdf.so");
    });
  };
  int code = -1;
  const auto lines = stderr_lines([&] { code = giris::run(std::vector<std::string>{"--pdf-duman"}, modes); });
  EXPECT_EQ(code, EXIT_PDF_SMOKE_FAILED);
  EXPECT_THAT(lines, ElementsAre("HATA: PDF duman testi çöktü: PluginLoadError(\"'orlavex-pdf' eklentisi "
                                 "bulunamadı: /x/liborlavex-pdf.so\")"));
}

class FontconfigDiagnosisTest : public ::testing::Test {
 protected:
  std::vector<std::string> diagnose() {
    return stderr_lines([&] { fontconfig_teshisi(dir_.path()); });
  }
  TempDir dir_;
  ScopedEnv fc_file_{"FONTCONFIG_FILE", std::nullopt};
  ScopedEnv fc_path_{"FONTCONFIG_PATH", std::nullopt};
  ScopedEnv warning_{"OX_RTHOOK_UYARI", std::nullopt};
};

TEST_F(FontconfigDiagnosisTest, WithoutConfigurationOnlyVariablesAndFontFolder) {
  write_file(dir_ / "fonts" / "b.ttf", "");
  write_file(dir_ / "fonts" / "LICENSE", "");
  write_file(dir_ / "fonts" / "a.ttf", "");
  EXPECT_THAT(diagnose(), ElementsAre("  FONTCONFIG_FILE=<yok>", "  FONTCONFIG_PATH=<yok>", "  OX_RTHOOK_UYARI=<yok>",
                                      "  gömülü font dizini: " + (dir_ / "fonts").string() + " (var mı: True)",
                                      "  içindekiler: ['LICENSE', 'a.ttf', 'b.ttf']"));
}

TEST_F(FontconfigDiagnosisTest, MissingConfigurationFileAndFontFolderAreReported) {
  ScopedEnv file("FONTCONFIG_FILE", (dir_ / "yok.conf").string());
  EXPECT_THAT(diagnose(), ElementsAre("  FONTCONFIG_FILE=" + (dir_ / "yok.conf").string(), "  FONTCONFIG_PATH=<yok>",
                                      "  OX_RTHOOK_UYARI=<yok>", "  fonts.conf var mı: False",
                                      "  gömülü font dizini: " + (dir_ / "fonts").string() + " (var mı: False)"));
}

TEST_F(FontconfigDiagnosisTest, LongConfigurationShowsItsFirst400Characters) {
  // 25 lines of 40 characters (39 and a line end), Turkish letters counting once.
  std::string line = std::string(37, 'x') + "ğş";
  std::string content;
  for (int i = 0; i < 25; ++i) content += line + "\r\n";
  write_file(dir_ / "fonts.conf", content);
  ScopedEnv file("FONTCONFIG_FILE", (dir_ / "fonts.conf").string());

  const auto lines = diagnose();

  ASSERT_GE(lines.size(), 16u);
  EXPECT_EQ(lines[4], "  fonts.conf içeriği (ilk 400 karakter):");
  for (int i = 5; i < 15; ++i) EXPECT_EQ(lines[i], "    " + line) << i;
  EXPECT_EQ(lines[15], "    ");  // the 400th character is the tenth line end
}

TEST_F(FontconfigDiagnosisTest, ConfigurationThatCannotBeReadIsALineAndTheFontFolderStillFollows) {
  // A regular file that the kernel refuses to read: the read itself fails.
  const fs::path unreadable = "/proc/self/mem";
  if (!fs::is_regular_file(unreadable)) GTEST_SKIP() << "no /proc";
  write_file(dir_ / "fonts" / "DejaVuSans.ttf", "");
  ScopedEnv file("FONTCONFIG_FILE", unreadable.string());

  const auto lines = diagnose();

  ASSERT_EQ(lines.size(), 8u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[3], "  fonts.conf var mı: True");
  EXPECT_EQ(lines[4], "  fonts.conf içeriği (ilk 400 karakter):");
  EXPECT_THAT(lines[5], ::testing::StartsWith("  fonts.conf okunamadı: "));
  EXPECT_THAT(lines[5], ::testing::EndsWith(": /proc/self/mem"));
  EXPECT_EQ(lines[6], "  gömülü font dizini: " + (dir_ / "fonts").string() + " (var mı: True)");
  EXPECT_EQ(lines[7], "  içindekiler: ['DejaVuSans.ttf']");
}

TEST_F(FontconfigDiagnosisTest, ConfigurationThatIsNotUtf8IsAnError) {
  write_file(dir_ / "fonts.conf", "<dir>\xFE</dir>");
  ScopedEnv file("FONTCONFIG_FILE", (dir_ / "fonts.conf").string());
  ::testing::internal::CaptureStderr();
  EXPECT_THROW(fontconfig_teshisi(dir_.path()), TextDecodeError);
  ::testing::internal::GetCapturedStderr();
}

// A hand-made PDF of two pages: the first sets the Turkish sample in a
// non-embedded font named without "DejaVu", through a resource dictionary
// stored as an indirect object; the second page has a font of its own.
std::string foreign_font_pdf() {
  // Byte codes 128-133 are mapped to the Turkish letters missing from WinAnsi.
  const std::string content = "BT /F1 12 Tf 72 770 Td (\\200\\334\\201\\202\\326\\307 \\203\\204\\374\\205i\\366\\347) Tj ET";
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 8 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources 4 0 R /Contents 5 0 R >>",
      "<< /Font << /F1 6 0 R /F2 7 0 R >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+NotoSansMono /Encoding << /Type /Encoding "
      "/BaseEncoding /WinAnsiEncoding /Differences [128 /Gbreve /Scedilla /Idotaccent /dotlessi /gbreve "
      "/scedilla] >> >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F3 9 0 R >> >> >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /LaterPageFont >>",
  };
  return testsupport::minimal_pdf("1.4", objects);
}

// The plugin's reader on a real file; skipped when the plugin was not built.
TEST(PdfReaderTest, ReadsFirstPageTextAndFontNamesOfAForeignFontDocument) {
  PdfEngine engine;
  try {
    engine = load_pdf_engine();
  } catch (const desktop::PluginLoadError& error) {
    GTEST_SKIP() << error.what();
  }
  TempDir dir;
  const std::string pdf = foreign_font_pdf();
  write_file(dir / "yabanci.pdf", pdf);

  EXPECT_THAT(detail::pdf_text(dir / "yabanci.pdf", engine), ::testing::HasSubstr(TURKISH_SAMPLE));
  EXPECT_EQ(detail::pdf_fonts(dir / "yabanci.pdf", engine), (std::set<std::string>{"/ABCDEF+NotoSansMono", "/Helvetica"}));

  // The whole test with this document as the rendered output: the text
  // passes, the font test fails and the diagnosis follows.
  ScopedEnv fc_file("FONTCONFIG_FILE", std::nullopt);
  PdfEngine fake_renderer = engine;
  fake_renderer.render = [&](const std::string&, const fs::path& target) { write_file(target, pdf); };
  int code = -1;
  const auto lines = stderr_lines([&] { code = run_pdf_smoke_with(dir / "cikti.pdf", [&] { return fake_renderer; }); });
  EXPECT_EQ(code, EXIT_PDF_SMOKE_FAILED);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "HATA: PDF gömülü DejaVu fontu ile dizilmemiş (bulunan fontlar: ['/ABCDEF+NotoSansMono', "
                      "'/Helvetica']). Fontconfig sistem fontuna düşmüş olabilir.");
  EXPECT_EQ(lines[1], "  FONTCONFIG_FILE=<yok>");

  EXPECT_THROW(detail::pdf_text(dir / "yok.pdf", engine), PdfEngineError);
  write_file(dir / "bozuk.pdf", "bu bir PDF değil");
  EXPECT_THROW(detail::pdf_fonts(dir / "bozuk.pdf", engine), PdfEngineError);
}

}  // namespace
}  // namespace giris
