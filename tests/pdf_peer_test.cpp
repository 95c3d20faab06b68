// The PDF reader held against poppler (pdftotext) on PDFs that a browser
// engine prints at test time: Debian's chromium for a few documents, and the
// plugin's own renderer for the smoke document.
//
// The two texts are compared after one normalisation: every run of white
// space (space, tab, line and page breaks) becomes one space, and white space
// at both ends goes. Line breaks and column spacing are layout, which the two
// readers write differently; the words, their letters and their order must
// be the same.
#include "plugins/pdf/pdf_text.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "desktop/plugin_library.hpp"
#include "giris/pdf_engine.hpp"
#include "giris/pdf_smoke.hpp"
#include "giris/pdf_smoke_internal.hpp"
#include "tests/support/test_support.hpp"

namespace pdf_text {
namespace {

namespace fs = std::filesystem;
using testsupport::ProcessOptions;
using testsupport::run_process;
using testsupport::TempDir;

std::string normalised(const std::string& text) {
  std::string out;
  bool gap = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      gap = true;
      continue;
    }
    if (gap && !out.empty()) out += ' ';
    gap = false;
    out += c;
  }
  return out;
}

fs::path program(const std::string& name) {
  for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
    const fs::path candidate = fs::path(dir) / name;
    if (fs::exists(candidate)) return candidate;
  }
  return {};
}

std::string poppler_text(const fs::path& pdf) {
  const auto result = run_process(program("pdftotext"), {"-f", "1", "-l", "1", "-enc", "UTF-8", pdf.string(), "-"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  return result.out;
}

class PdfPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (program("pdftotext").empty()) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  }
  TempDir dir_;
};

TEST_F(PdfPeerTest, BrowserPrintedDocumentsReadAsPopplerReadsThem) {
  const fs::path chromium = program("chromium");
  if (chromium.empty()) GTEST_SKIP() << "chromium is not installed";
  // Turkish letters in several sizes and weights, lines that wrap, pairs a
  // font kerns (AV, To, Ta), punctuation outside Latin-1, a table and a list.
  const std::vector<std::string> bodies = {
      "<h1>Öğrenci Disiplin Kaydı</h1><p>ĞÜŞİÖÇ ığüşiöç — “tırnak” ‘tek’ … 12.05.2025</p>",
      "<p style=\"width: 60mm\">Şubat ayında Çağrı İşçimen, Gülçin Ünlü ve Ilgaz Ağaoğlu okulun bahçesinde "
      "toplanan öğrencilerle birlikte ağaç dikme etkinliğine katıldılar.</p>"
      "<p style=\"font-size: 20pt\">AVATAR WAVE Yo To Ta LT VA</p>",
      "<table border=\"1\"><tr><th>Ad</th><th>Sınıf</th></tr><tr><td>Şeyma</td><td>9-Ç</td></tr>"
      "<tr><td>İbrahim</td><td>10-Ğ</td></tr></table><ol><li>Uyarı</li><li>Kınama</li></ol>",
  };
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    const fs::path html = dir_ / ("belge" + std::to_string(i) + ".html");
    const fs::path pdf = dir_ / ("belge" + std::to_string(i) + ".pdf");
    testsupport::write_file(html, "<!DOCTYPE html><html lang=\"tr\"><head><meta charset=\"utf-8\"><style>"
                                  "body { font-family: \"DejaVu Sans\"; font-size: 12pt; }</style></head><body>" +
                                      bodies[i] + "</body></html>");
    ProcessOptions options;
    options.env["HOME"] = dir_.path().string();
    const auto printed = run_process(
        chromium, {"--headless", "--no-sandbox", "--disable-gpu", "--no-pdf-header-footer",
                   "--user-data-dir=" + (dir_ / "profil").string(), "--print-to-pdf=" + pdf.string(),
                   "file://" + html.string()},
        options);
    ASSERT_TRUE(fs::is_regular_file(pdf)) << printed.err;

    const std::string ours = first_page_text(testsupport::read_file(pdf));
    EXPECT_EQ(normalised(ours), normalised(poppler_text(pdf))) << bodies[i] << "\nours:\n" << ours;
  }
}

TEST_F(PdfPeerTest, TheSmokeDocumentFromThePluginReadsAsPopplerReadsIt) {
  giris::PdfEngine engine;
  try {
    engine = giris::load_pdf_engine();
  } catch (const desktop::PluginLoadError& error) {
    GTEST_SKIP() << error.what();
  }
  const fs::path pdf = dir_ / "duman.pdf";
  engine.render(giris::detail::smoke_document(), pdf);

  const std::string ours = engine.first_page_text(pdf);
  EXPECT_EQ(normalised(ours), normalised(poppler_text(pdf)));
  EXPECT_NE(ours.find(giris::TURKISH_SAMPLE), std::string::npos) << ours;
}

}  // namespace
}  // namespace pdf_text
