// The running program's version, the data's version stamp "surum.json", and
// the gate that keeps an older program away from data a newer one wrote: an
// older build does not know the newer schema and would damage it.
//
// The stamp lives in a file, not in the database, so the gate can run even
// when the database cannot be opened, and a restored backup without a stamp
// still opens: a missing or unreadable stamp never blocks.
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

namespace desktop {

inline constexpr const char* ENV_APP_VERSION = "OX_APP_VERSION";
inline constexpr const char* VERSION_FILE_NAME = "VERSION";
inline constexpr const char* FALLBACK_VERSION = "0.0.0";
inline constexpr const char* VERSION_LOGGER_NAME = "orlavex.version";

// What the data's stamp says. `app_version` is never empty in a record that
// was read; `written_at` is informative only.
struct VersionStamp {
  std::string app_version;
  std::string written_at;
  bool operator==(const VersionStamp&) const = default;
};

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
std::string get_app_version(const base::Environ* environ = nullptr,
                            const std::optional<std::filesystem::path>& resource_dir = std::nullopt);

// The key of any text; never fails.
VersionKey version_key(std::string_view value);
std::vector<PrereleaseIdentifier> _prerelease_key(std::string_view pre);

// The stamp at `path`, or no value when it is missing, unreadable, not UTF-8,
// not a JSON object, or names no version. Never throws, never blocks on
// special files.
std::optional<VersionStamp> read_version_stamp(const std::filesystem::path& path) noexcept;

// The stamp's exact bytes for `app_version` written at `now` (local time with
// its UTC offset) with the given line end.
std::string _stamp_text(const std::string& app_version, std::time_t now, std::string_view line_end);

// Writes the stamp in place, creating missing parent folders. `now` defaults
// to the current time. Throws std::filesystem::filesystem_error.
void write_version_stamp(const std::filesystem::path& path, const std::string& app_version,
                         std::optional<std::time_t> now = std::nullopt);

// Throws SchemaTooNewError when the stamp's version comes strictly after
// `app_version`; a missing stamp passes.
void ensure_stamp_compatible(const std::filesystem::path& path, const std::string& app_version);

// Text helpers shared with the stamp's readers.
bool _is_valid_utf8(std::string_view text) noexcept;
// `text` without surrounding Unicode white space (UTF-8).
std::string_view _trim_space(std::string_view text) noexcept;

}  // namespace desktop
