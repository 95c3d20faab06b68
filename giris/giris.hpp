// Program entry: chooses between the crypto smoke test, the PDF smoke test
// and the normal launch.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/errors.hpp"

namespace giris {

inline constexpr const char* CRYPTO_SMOKE_FLAG = "--kripto-duman";
inline constexpr const char* PDF_SMOKE_FLAG = "--pdf-duman";
// The smoke tests' statuses are among the program's own (data/errors.hpp).
using data::EXIT_CRYPTO_SMOKE_FAILED;
using data::EXIT_PDF_SMOKE_FAILED;

// The three ways of running, replaceable so that the dispatch can be tested
// without running the real diagnostics or a real launch.
struct Modes {
  std::function<int()> crypto_smoke;
  std::function<std::filesystem::path(const std::vector<std::string>&)> pdf_target;
  std::function<int(const std::filesystem::path&)> pdf_smoke;
  std::function<int(const std::vector<std::string>&)> launch;
};

// The real smoke tests and the real startup sequence.
Modes default_modes();

// Dispatches on whole-argument flags: "--kripto-duman" first, then
// "--pdf-duman", else the normal launch with the list unchanged. A smoke test
// that throws is reported on standard error and ends with 9 or 8. Failures of
// the normal launch are not caught here.
int run(std::optional<std::vector<std::string>> args = std::nullopt, const Modes& modes = default_modes());

// Writes one line to standard error and flushes; drops it silently when
// there is no usable stream.
void write_line(const std::string& message) noexcept;

}  // namespace giris
