#include "desktop/version.hpp"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "desktop/errors.hpp"
#include "desktop/local_time.hpp"
#include "desktop/logging_setup.hpp"
#include "desktop/paths.hpp"
#include "desktop/text_file.hpp"

namespace desktop {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The stamp is a few dozen bytes; a larger file is not one of ours, and
// reading it whole must not exhaust memory.
constexpr std::uintmax_t _MAX_TEXT_FILE_BYTES = 1 << 20;

constexpr std::string_view _UTF8_BOM = "\xEF\xBB\xBF";

// Decodes one well-formed UTF-8 sequence at `pos`; returns its length, or 0.
std::size_t decode_utf8(std::string_view text, std::size_t pos, char32_t& out) noexcept {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  std::size_t length;
  char32_t cp;
  char32_t min;
  if (lead < 0x80) {
    out = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (pos + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(pos + i) & 0x3F);
  }
  // Overlong forms, UTF-16 surrogates and values past U+10FFFF are not UTF-8.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  out = cp;
  return length;
}

bool is_space(char32_t cp) noexcept {
  return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20) || cp == 0x85 || cp == 0xA0 ||
         cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
         cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

std::optional<std::string> read_text_file(const fs::path& path) noexcept {
  try {
    std::error_code ec;
    // Only regular files: a FIFO or device standing at the path would block.
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string data;
    char buffer[8192];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
      data.append(buffer, static_cast<std::size_t>(in.gcount()));
      if (data.size() > _MAX_TEXT_FILE_BYTES) return std::nullopt;
    }
    if (in.bad()) return std::nullopt;
    return data;
  } catch (...) {
    return std::nullopt;
  }
}

std::string float_text(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc()) return {};
  std::string text(buffer, end);
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

// A stamp member as text: absent, null, false, zero and empty values are
// the empty text; a number is its decimal form; `true` and non-empty arrays
// or objects, which the launcher never writes, read as their JSON text.
std::string member_text(const json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end()) return {};
  const json& value = *it;
  switch (value.type()) {
    case json::value_t::string:
      return value.get_ref<const std::string&>();
    case json::value_t::boolean:
      return value.get<bool>() ? "true" : "";
    case json::value_t::number_integer:
      return value.get<std::int64_t>() == 0 ? "" : std::to_string(value.get<std::int64_t>());
    case json::value_t::number_unsigned:
      return value.get<std::uint64_t>() == 0 ? "" : std::to_string(value.get<std::uint64_t>());
    case json::value_t::number_float:
      return value.get<double>() == 0.0 ? "" : float_text(value.get<double>());
    case json::value_t::array:
    case json::value_t::object:
      return value.empty() ? "" : value.dump();
    default:
      return {};
  }
}

// JSON string quoting that escapes only the quotation mark, the backslash
// and control characters; everything else stays as UTF-8. Bytes that are not
// UTF-8 become U+FFFD so the file stays valid UTF-8.
std::string json_quote(std::string_view text) {
  std::string out = "\"";
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t cp = 0;
    const std::size_t length = decode_utf8(text, pos, cp);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++pos;
      continue;
    }
    const char c = text[pos];
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (cp < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(cp));
          out += escape;
        } else {
          out.append(text.substr(pos, length));
        }
    }
    pos += length;
  }
  return out + "\"";
}

std::string local_time_with_offset(std::time_t now) {
  const std::tm local = local_tm(now);
  const int offset = utc_offset_minutes(now);
  const int magnitude = offset < 0 ? -offset : offset;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  return buffer;
}

}  // namespace

bool _is_valid_utf8(std::string_view text) noexcept {
  char32_t cp;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = decode_utf8(text, pos, cp);
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

std::string_view _trim_space(std::string_view text) noexcept {
  char32_t cp;
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t length = decode_utf8(text, begin, cp);
    if (length == 0 || !is_space(cp)) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the lead byte of the last character (at most 4 bytes).
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const std::size_t length = decode_utf8(text, start, cp);
    if (length != end - start || !is_space(cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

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

std::vector<PrereleaseIdentifier> _prerelease_key(std::string_view pre) {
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
  const std::string_view text = _trim_space(value);
  const std::size_t dash = text.find('-');
  const std::string_view head = text.substr(0, dash);
  const std::string_view pre = dash == std::string_view::npos ? std::string_view() : text.substr(dash + 1);

  VersionKey key;
  std::size_t start = 0;
  for (std::size_t index = 0; index < key.numbers.size(); ++index) {
    const std::size_t dot = head.find('.', start);
    const std::string_view component =
        _trim_space(head.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    key.numbers[index] = DecimalNumber(component.substr(0, leading_digits(component)));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  key.release = pre.empty() ? 1 : 0;
  key.identifiers = _prerelease_key(pre);
  return key;
}

std::string get_app_version(const Environ* environ, const std::optional<fs::path>& resource_dir) {
  if (auto value = env_get_nonempty(environ, ENV_APP_VERSION)) return std::string(_trim_space(*value));
  const fs::path file = (resource_dir ? *resource_dir : resource_root()) / VERSION_FILE_NAME;
  const std::optional<std::string> text = read_text_file(file);
  if (!text || !_is_valid_utf8(*text)) {
    get_logger(VERSION_LOGGER_NAME).warning("Sürüm dosyası okunamadı; %s varsayılıyor.", FALLBACK_VERSION);
    return FALLBACK_VERSION;
  }
  const std::string_view version = _trim_space(*text);
  return version.empty() ? FALLBACK_VERSION : std::string(version);
}

std::optional<VersionStamp> read_version_stamp(const fs::path& path) noexcept {
  try {
    const std::optional<std::string> text = read_text_file(path);
    // A byte-order mark is not JSON, even though the parser would skip it.
    if (!text || !_is_valid_utf8(*text) || text->starts_with(_UTF8_BOM)) return std::nullopt;
    const json document = json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded() || !document.is_object()) return std::nullopt;
    const std::string app_version(_trim_space(member_text(document, "app_version")));
    if (app_version.empty()) return std::nullopt;
    return VersionStamp{app_version, member_text(document, "written_at")};
  } catch (...) {
    return std::nullopt;
  }
}

std::string _stamp_text(const std::string& app_version, std::time_t now, std::string_view line_end) {
  std::string text = "{";
  text += line_end;
  text += "  \"app_version\": " + json_quote(app_version) + ",";
  text += line_end;
  text += "  \"written_at\": " + json_quote(local_time_with_offset(now));
  text += line_end;
  text += "}";
  return text;
}

void write_version_stamp(const fs::path& path, const std::string& app_version, std::optional<std::time_t> now) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  const std::string text = _stamp_text(app_version, now ? *now : std::time(nullptr), platform_line_end());
  // Written in place: a stamp cut short by a crash reads as no stamp, which
  // opens the data at the next launch.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (out) out.close();
  if (!out) {
    const int error = errno != 0 ? errno : EIO;
    throw fs::filesystem_error("cannot write version stamp", path, std::error_code(error, std::generic_category()));
  }
}

void ensure_stamp_compatible(const fs::path& path, const std::string& app_version) {
  const std::optional<VersionStamp> stamp = read_version_stamp(path);
  if (!stamp) return;
  if (version_key(stamp->app_version) > version_key(app_version)) {
    throw SchemaTooNewError("Bu veri, programın daha yeni bir sürümüyle (" + stamp->app_version +
                                ") oluşturulmuş. Çalışan sürüm: " + app_version + ".",
                            "Veriyi bozmamak için program açılmadı. Bu bilgisayardaki programı güncel "
                            "sürüme yükseltip yeniden açın.");
  }
}

}  // namespace desktop
