// The Windows PDF renderer (plugins/pdf/render_webview2_win.cpp) under the
// WebView2 stand-in: the print settings it asks for, the document the engine
// gets with the bundle's font rules, and its one line when WebView2 fails.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>

#include "base/text_win.hpp"
#include "plugins/pdf/render_webview2.hpp"
#include "tests/windows/webview2_double/common.hpp"

namespace wv2test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

constexpr const char* DOCUMENT =
    "<!DOCTYPE html>\n<html lang=\"tr\">\n  <head>\n    <meta charset=\"utf-8\" />\n"
    "    <style>\n      @page { size: A4; margin: 20mm; }\n"
    "      body { font-family: \"DejaVu Sans\", sans-serif; }\n    </style>\n  </head>\n"
    "  <body><p>ÇĞİÖŞÜ çğıöşü</p></body>\n</html>\n";

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stand-in beside the test programs, loaded here and by the renderer
// alike (one module for one path).
struct Double {
  Double() {
    folder = executable_folder() / "webview2-double";
    HMODULE module = ::LoadLibraryW((folder / "WebView2Loader.dll").c_str());
    if (!module) throw std::runtime_error("the WebView2 stand-in could not be loaded");
    find(module, "wv2d_fail", fail);
    find(module, "wv2d_journal", journal);
    find(module, "wv2d_live_objects", live_objects);
    find(module, "wv2d_live_handlers", live_handlers);
    find(module, "wv2d_reset", reset);
  }
  fs::path folder;
  int (*fail)(const char* step, long hr) = nullptr;
  const char* (*journal)() = nullptr;
  long (*live_objects)() = nullptr;
  long (*live_handlers)() = nullptr;
  void (*reset)() = nullptr;
};

Double& stand_in() {
  static Double made;
  return made;
}

std::vector<std::string> noted(const std::string& prefix) {
  std::vector<std::string> found;
  const std::string text = stand_in().journal();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
    start = end + 1;
  }
  return found;
}

class PdfRendererTest : public testing::Test {
 protected:
  void SetUp() override {
    stand_in().reset();
    fonts_ = temp_.path() / fs::path(L"Yaz\u0131 Tipleri \u015e");
    target_ = temp_.path() / fs::path(L"\u00e7\u0131kt\u0131.pdf");
    fixture_ = temp_.path() / "fixture.pdf";
    kept_ = temp_.path() / "belge.html";
    std::ofstream(fixture_, std::ios::binary) << "%PDF-1.7 fixture\n%%EOF\n";
    ::SetEnvironmentVariableW(L"WV2D_PDF_FIXTURE", fixture_.c_str());
    ::SetEnvironmentVariableW(L"WV2D_DOCUMENT", kept_.c_str());
  }
  void TearDown() override {
    ::SetEnvironmentVariableW(L"WV2D_PDF_FIXTURE", nullptr);
    ::SetEnvironmentVariableW(L"WV2D_DOCUMENT", nullptr);
    EXPECT_EQ(::FindWindowW(L"OrlavexPdfRenderWindow", nullptr), nullptr) << "the print window stayed";
    EXPECT_EQ(stand_in().live_objects(), 0) << stand_in().journal();
    EXPECT_EQ(stand_in().live_handlers(), 0);
    EXPECT_THAT(noted("stub "), IsEmpty()) << "the renderer called a method it never needed";
  }

  void render() { pdf_plugin::webview2::render_html_with(DOCUMENT, target_, stand_in().folder, fonts_); }

  TempFolder temp_;
  fs::path fonts_, target_, fixture_, kept_;
};

TEST_F(PdfRendererTest, PrintsA4WithTheMarginsAndNoHeaderOrFooterFromAHiddenWindow) {
  ASSERT_NO_THROW(render());
  EXPECT_EQ(read_text(target_), "%PDF-1.7 fixture\n%%EOF\n");
  EXPECT_THAT(noted("print."),
              UnorderedElementsAre("print.Orientation=0", "print.PageWidth=8.2677", "print.PageHeight=11.6929",
                                   "print.MarginTop=0.7874", "print.MarginBottom=0.7874", "print.MarginLeft=0.7874",
                                   "print.MarginRight=0.7874", "print.ShouldPrintHeaderAndFooter=0",
                                   "print.ShouldPrintBackgrounds=1"));
  EXPECT_THAT(noted("print-to-pdf "), ElementsAre("print-to-pdf " + base::narrow(target_.wstring()) + " settings=1"));
  EXPECT_THAT(noted("visible "), IsEmpty()) << "the print window is never shown";
}

TEST_F(PdfRendererTest, TheEngineGetsTheBundlesFontAheadOfTheDocumentsOwnRules) {
  ASSERT_NO_THROW(render());
  const std::string document = read_text(kept_);
  std::string folder = base::narrow(temp_.path().wstring());
  for (char& c : folder) c = c == '\\' ? '/' : c;
  const std::string folder_url = "file:///" + folder + "/Yaz%C4%B1%20Tipleri%20%C5%9E/";
  EXPECT_THAT(document, HasSubstr("@font-face { font-family: \"DejaVu Sans\"; src: url(\"" + folder_url +
                                  "DejaVuSans.ttf\") format(\"truetype\"); font-weight: 400; font-style: normal; }"));
  EXPECT_THAT(document, HasSubstr("url(\"" + folder_url + "DejaVuSans-Bold.ttf\") format(\"truetype\"); "
                                  "font-weight: 700;"));
  EXPECT_LT(document.find("  <head>"), document.find("@font-face"));
  EXPECT_LT(document.find("@font-face"), document.find("@page"));
  // The rest of the document is as it was given.
  EXPECT_THAT(document, HasSubstr("<body><p>ÇĞİÖŞÜ çğıöşü</p></body>"));
}

TEST_F(PdfRendererTest, TheRulesGoIntoTheHeadWhereverItIs) {
  const std::pair<std::string, std::string> cases[] = {
      {"<HTML><HEAD lang=\"tr\"><title>x</title></HEAD></HTML>", "<HTML><HEAD lang=\"tr\">\n<style>"},
      // <header> is not the head: without a head the rules come first.
      {"<body><header>x</header></body>", "<style>"},
      {"", "<style>"},
  };
  for (const auto& [html, starts] : cases) {
    const std::string document = pdf_plugin::webview2::with_font_rules(html, fonts_);
    EXPECT_THAT(document, StartsWith(starts)) << html;
    EXPECT_THAT(document, HasSubstr("@font-face")) << html;
  }
}

TEST_F(PdfRendererTest, AWebView2FailureIsOneLineAndLeavesNoFile) {
  const std::string runtime =
      "PDF çıktısı için Microsoft Edge WebView2 Çalışma Zamanı gerekiyor; bu bilgisayarda başlatılamadı (0x80070005).";
  const std::pair<const char*, std::string> cases[] = {
      {"environment", runtime},
      {"environment-completed", runtime},
      {"controller", runtime},
      {"controller-completed", runtime},
      {"webview", runtime},
      {"print", "Tarayıcı motoru PDF üretemedi (0x80070005)."},
      {"print-completed", "Tarayıcı motoru PDF üretemedi (0x80070005)."},
  };
  for (const auto& [step, reason] : cases) {
    SCOPED_TRACE(step);
    stand_in().reset();
    ASSERT_EQ(stand_in().fail(step, static_cast<long>(E_ACCESSDENIED)), 1);
    try {
      render();
      ADD_FAILURE() << "rendered";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), reason);
    }
    EXPECT_FALSE(fs::exists(target_));
  }
}

TEST_F(PdfRendererTest, WithoutTheLoaderTheLineNamesTheRuntimeAndNothingElse) {
  const fs::path empty = temp_.path() / "bos";
  fs::create_directories(empty);
  try {
    pdf_plugin::webview2::render_html_with(DOCUMENT, target_, empty, fonts_);
    FAIL() << "rendered";
  } catch (const std::runtime_error& error) {
    const std::string line = error.what();
    EXPECT_THAT(line, StartsWith("PDF çıktısı için Microsoft Edge WebView2 Çalışma Zamanı gerekiyor; "));
    EXPECT_THAT(line, Not(HasSubstr("\n")));
    EXPECT_THAT(line, Not(HasSubstr("yeniden kur")));
    EXPECT_THAT(line, Not(HasSubstr(base::narrow(empty.wstring()))));
  }
  EXPECT_FALSE(fs::exists(target_));
}

}  // namespace
}  // namespace wv2test
