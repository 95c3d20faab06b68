#include "giris/pdf_smoke.hpp"

#include <algorithm>
#include <iterator>
#include <system_error>
#include <vector>

#include "base/durable_file.hpp"
#include "base/path_text.hpp"
#include "base/printable.hpp"
#include "giris/fontconfig_diagnosis.hpp"
#include "giris/giris.hpp"
#include "giris/pdf_smoke_internal.hpp"
#include "giris/smoke_tests.hpp"

namespace giris {

namespace fs = std::filesystem;

namespace {

using base::path_from_utf8;
using base::utf8_text;

// Removes what a failed run left at `path`; a folder there is not ours.
void remove_partial(const fs::path& path) {
  std::error_code ec;
  if (fs::is_regular_file(fs::symlink_status(path, ec))) fs::remove(path, ec);
}

}  // namespace

std::string detail::smoke_document() {
  std::string html(SMOKE_HTML);
  const std::string marker = "{sample}";
  html.replace(html.find(marker), marker.size(), TURKISH_SAMPLE);
  return html;
}

fs::path smoke_target(const std::vector<std::string>& args) {
  auto flag = std::find(args.begin(), args.end(), PDF_SMOKE_FLAG);
  if (flag != args.end() && std::next(flag) != args.end()) {
    const std::string& next = *std::next(flag);
    // An empty argument names no file; it would resolve to the working folder.
    if (!next.empty() && next.front() != '-') return base::path_from_utf8(next);
  }
  return fs::temp_directory_path() / DEFAULT_TARGET_NAME;
}

std::string detail::pdf_text(const fs::path& pdf_path, const PdfEngine& engine) {
  return engine.first_page_text(pdf_path);
}

std::set<std::string> detail::pdf_fonts(const fs::path& pdf_path, const PdfEngine& engine) {
  return engine.first_page_fonts(pdf_path);
}

int run_pdf_smoke(const fs::path& target) { return run_pdf_smoke_with(target, load_pdf_engine); }

int run_pdf_smoke_with(const fs::path& target, const PdfEngineLoader& load_engine) {
  const PdfEngine engine = load_engine();

  if (target.has_parent_path()) fs::create_directories(target.parent_path());
  // The PDF is rendered beside the target and takes its name only when it is
  // complete: a run that fails leaves the user's earlier file as it was, and
  // its status 8 tells that no file there is this run's output.
  fs::path partial = target;
  partial += ".tmp";
  try {
    engine.render(detail::smoke_document(), partial);
  } catch (...) {
    remove_partial(partial);
    throw;
  }
  std::error_code ec;
  const bool produced = fs::is_regular_file(partial, ec) && fs::file_size(partial, ec) > 0 && !ec;
  if (!produced) {
    remove_partial(partial);
    write_line("HATA: PDF üretilemedi (" + base::utf8_text(target) + ").");
    return EXIT_PDF_SMOKE_FAILED;
  }
  try {
    base::replace_file_synced(partial, target);
  } catch (...) {
    remove_partial(partial);
    throw;
  }

  const std::string text = detail::pdf_text(target, engine);
  const std::string_view sample = TURKISH_SAMPLE;
  std::string missing;
  for (const std::string_view c : base::characters_of(sample)) {
    if (c != " " && text.find(c) == std::string::npos) missing += c;
  }
  if (!missing.empty()) {
    write_line("HATA: PDF metninde Türkçe karakterler bulunamadı: " + missing);
    write_line("Okunan metin: " + base::printable(text));
    return EXIT_PDF_SMOKE_FAILED;
  }

  const std::set<std::string> fonts = detail::pdf_fonts(target, engine);
  const bool dejavu = std::any_of(fonts.begin(), fonts.end(), [](const std::string& name) {
    return name.find(EXPECTED_FONT_FRAGMENT) != std::string::npos;
  });
  if (!dejavu) {
    write_line("HATA: PDF gömülü DejaVu fontu ile dizilmemiş (bulunan fontlar: " + base::printable_list(fonts) +
           "). Fontconfig sistem fontuna düşmüş olabilir.");
    fontconfig_teshisi();
    return EXIT_PDF_SMOKE_FAILED;
  }

  write_line("PDF duman testi başarılı: " + base::utf8_text(target));
  write_line("Fontlar: " + base::printable_list(fonts));
  return 0;
}

}  // namespace giris
