#include "giris/giris.hpp"

#include <algorithm>

#include "base/console.hpp"
#include "base/process_arguments.hpp"
#include "data/errors.hpp"
#include "data/paths.hpp"
#include "desktop/command_line.hpp"
#include "desktop/dialogs.hpp"

namespace giris {

void write_line(const std::string& message) noexcept {
  try {
    base::write_stderr(message + "\n");
  } catch (...) {
    // The diagnostic channel never fails because of the stream.
  }
}

int run(std::optional<std::vector<std::string>> args_arg, const Modes& modes) {
  const std::vector<std::string> args = args_arg ? *args_arg : base::process_arguments();
  auto has = [&](const char* flag) { return std::find(args.begin(), args.end(), flag) != args.end(); };
  // Before the first file of the install folder is read: a folder without
  // the marker supplies nothing, neither to a launch nor to a smoke test.
  try {
    data::require_installation();
  } catch (const data::InstallationIncompleteError& error) {
    write_line(error.what());
    if (!has(CRYPTO_SMOKE_FLAG) && !has(PDF_SMOKE_FLAG)) desktop::show_error("Kurulum eksik", error.what());
    return data::EXIT_UNEXPECTED;
  }
  if (has(CRYPTO_SMOKE_FLAG)) {
    try {
      return modes.crypto_smoke();
    } catch (...) {
      write_line("HATA: kripto duman testi çöktü: " + base::error_repr(std::current_exception()));
      return EXIT_CRYPTO_SMOKE_FAILED;
    }
  }
  if (has(PDF_SMOKE_FLAG)) {
    try {
      return modes.pdf_smoke(modes.pdf_target(args));
    } catch (...) {
      write_line("HATA: PDF duman testi çöktü: " + base::error_repr(std::current_exception()));
      return EXIT_PDF_SMOKE_FAILED;
    }
  }
  return modes.launch(args);
}

}  // namespace giris
