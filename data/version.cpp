#include "data/version.hpp"

#include <algorithm>
#include <utility>

#include "base/logging.hpp"
#include "base/text_file.hpp"
#include "base/utf8.hpp"
#include "data/paths.hpp"
#include "data/version_internal.hpp"

namespace data {

namespace fs = std::filesystem;

namespace {

// A version is a short line; a larger file is not one of ours.
constexpr std::uintmax_t MAX_VERSION_FILE_BYTES = 1 << 20;

}  // namespace

DecimalNumber::DecimalNumber(std::string_view digits) {
  const std::size_t first = digits.find_first_not_of('0');
  _digits = first == std::string_view::npos ? "0" : std::string(digits.substr(first));
}

std::strong_ordering DecimalNumber::operator<=>(const DecimalNumber& other) const noexcept {
  if (auto by_length = _digits.size() <=> other._digits.size(); by_length != 0) return by_length;
  const int by_text = _digits.compare(other._digits);
  return by_text < 0 ? std::strong_ordering::less
                     : by_text > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

std::strong_ordering VersionKey::operator<=>(const VersionKey& other) const noexcept {
  if (auto c = numbers <=> other.numbers; c != 0) return c;
  if (auto c = release <=> other.release; c != 0) return c;
  return identifiers <=> other.identifiers;
}

namespace {

std::size_t leading_digits(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
  return n;
}

}  // namespace

std::vector<PrereleaseIdentifier> detail::prerelease_key(std::string_view pre) {
  std::vector<PrereleaseIdentifier> identifiers;
  if (pre.empty()) return identifiers;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = pre.find('.', start);
    const std::string_view piece = pre.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (!piece.empty() && leading_digits(piece) == piece.size()) identifiers.emplace_back(DecimalNumber(piece));
    else identifiers.emplace_back(std::string(piece));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return identifiers;
}

VersionKey version_key(std::string_view value) {
  const std::string_view text = base::trim_space(value);
  const std::size_t dash = text.find('-');
  const std::string_view head = text.substr(0, dash);
  const std::string_view pre = dash == std::string_view::npos ? std::string_view() : text.substr(dash + 1);

  VersionKey key;
  std::size_t start = 0;
  for (std::size_t index = 0; index < key.numbers.size(); ++index) {
    const std::size_t dot = head.find('.', start);
    const std::string_view component =
        base::trim_space(head.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    key.numbers[index] = DecimalNumber(component.substr(0, leading_digits(component)));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  key.release = pre.empty() ? 1 : 0;
  key.identifiers = detail::prerelease_key(pre);
  return key;
}

std::string get_app_version(const base::Environ* variables, const std::optional<fs::path>& resource_dir) {
  if (auto value = base::env_get_nonempty(variables, ENV_APP_VERSION)) return std::string(base::trim_space(*value));
  const fs::path file = (resource_dir ? *resource_dir : resource_root()) / VERSION_FILE_NAME;
  const std::optional<std::string> text = base::read_small_file(file, MAX_VERSION_FILE_BYTES);
  if (!text || !base::is_valid_utf8(*text)) {
    base::get_logger(VERSION_LOGGER_NAME).warning("Sürüm dosyası okunamadı; %s varsayılıyor.", FALLBACK_VERSION);
    return FALLBACK_VERSION;
  }
  const std::string_view version = base::trim_space(*text);
  return version.empty() ? FALLBACK_VERSION : std::string(version);
}

}  // namespace data
