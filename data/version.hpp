// The running program's version and the order of version texts (numbers
// of any length, prerelease identifiers). The data's stamp and the gate
// built on this order are in version_stamp.hpp.
#pragma once

#include <array>
#include <compare>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/environ.hpp"

namespace data {

inline constexpr const char* ENV_APP_VERSION = "OX_APP_VERSION";
inline constexpr const char* VERSION_FILE_NAME = "VERSION";
inline constexpr const char* FALLBACK_VERSION = "0.0.0";
inline constexpr const char* VERSION_LOGGER_NAME = "orlavex.version";

// A whole number of any length, kept as its decimal digits without leading
// zeros, so no run of digits is too long to compare.
class DecimalNumber {
 public:
  DecimalNumber() : _digits("0") {}
  // `digits` must be made of ASCII digits only (may be empty: zero).
  explicit DecimalNumber(std::string_view digits);
  const std::string& digits() const noexcept { return _digits; }
  std::strong_ordering operator<=>(const DecimalNumber& other) const noexcept;
  bool operator==(const DecimalNumber& other) const noexcept = default;

 private:
  std::string _digits;
};

// A prerelease identifier: numeric (ordered by value, before every
// alphanumeric one) or alphanumeric (ordered byte by byte on UTF-8, which is
// code-point order).
using PrereleaseIdentifier = std::variant<DecimalNumber, std::string>;

// The comparable form of a version text. Members compare in declaration
// order; a shorter identifier list that starts the longer one comes first.
struct VersionKey {
  std::array<DecimalNumber, 4> numbers;
  int release = 1;  // 0 for a prerelease, 1 for a release
  std::vector<PrereleaseIdentifier> identifiers;

  std::strong_ordering operator<=>(const VersionKey& other) const noexcept;
  bool operator==(const VersionKey& other) const noexcept = default;
};

// The running version: OX_APP_VERSION when present and not empty (trimmed,
// nothing else consulted), else the trimmed content of "VERSION" in
// `resource_dir` (default: resource_root()), else "0.0.0". A "VERSION" that
// cannot be read or is not UTF-8 logs a warning; an empty one does not.
std::string get_app_version(const base::Environ* variables = nullptr,
                            const std::optional<std::filesystem::path>& resource_dir = std::nullopt);

// The key of any text; never fails.
VersionKey version_key(std::string_view value);
}  // namespace data
