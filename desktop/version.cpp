#include "desktop/version.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "desktop/errors.hpp"
#include "base/local_time.hpp"
#include "desktop/logging_setup.hpp"
#include "desktop/paths.hpp"
#include "base/private_files.hpp"
#include "base/text_file.hpp"

namespace desktop {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The stamp is a few dozen bytes; a larger file is not one of ours, and
// reading it whole must not exhaust memory.
constexpr std::uintmax_t MAX_TEXT_FILE_BYTES = 1 << 20;

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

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
      if (data.size() > MAX_TEXT_FILE_BYTES) return std::nullopt;
    }
    if (in.bad()) return std::nullopt;
    return data;
  } catch (...) {
    return std::nullopt;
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

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Whether `text` is exactly one JSON number: -?(0|[1-9]\d*)(\.\d+)?([eE][+-]?\d+)?
bool is_json_number(std::string_view text) noexcept {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    return i > start;
  };
  if (i < text.size() && text[i] == '-') ++i;
  if (i < text.size() && text[i] == '0') ++i;
  else if (!digits()) return false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == text.size();
}

// A JSON number's exact value in plain decimal notation: no exponent, no
// leading zeros, no trailing zeros after the point and no point without a
// fraction ("1e2" is "100", "2.50" is "2.5", "-0.0" is "0"). Nothing is
// rounded, whatever the length. No value when the text would pass
// `max_length`, as a large exponent can make it do.
std::optional<std::string> decimal_form(std::string_view number, std::size_t max_length) {
  const bool negative = number.starts_with('-');
  if (negative) number.remove_prefix(1);
  const std::size_t e = number.find_first_of("eE");
  const std::string_view mantissa = number.substr(0, e);
  std::string_view exponent = e == std::string_view::npos ? std::string_view() : number.substr(e + 1);
  const std::size_t point = mantissa.find('.');
  std::string digits(mantissa.substr(0, point));
  // The value is 0.<digits> times ten to the power `scale`.
  long long scale = static_cast<long long>(digits.size());
  if (point != std::string_view::npos) digits += mantissa.substr(point + 1);

  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return "0";
  digits.erase(0, first);
  scale -= static_cast<long long>(first);
  digits.erase(digits.find_last_not_of('0') + 1);

  const bool shrink = exponent.starts_with('-');
  if (shrink || exponent.starts_with('+')) exponent.remove_prefix(1);
  exponent.remove_prefix(std::min(exponent.find_first_not_of('0'), exponent.size()));
  if (exponent.size() > 9) return std::nullopt;  // far past any length allowed below
  long long shift = 0;
  for (const char c : exponent) shift = shift * 10 + (c - '0');
  scale += shrink ? -shift : shift;

  const long long length = static_cast<long long>(digits.size()) + (scale <= 0 ? 2 - scale : 1 + scale);
  if (length > static_cast<long long>(max_length)) return std::nullopt;
  const std::size_t size = digits.size();
  std::string text = negative ? "-" : "";
  if (scale <= 0) {
    text += "0." + std::string(static_cast<std::size_t>(-scale), '0') + digits;
  } else if (static_cast<std::size_t>(scale) >= size) {
    text += digits + std::string(static_cast<std::size_t>(scale) - size, '0');
  } else {
    text += digits.substr(0, static_cast<std::size_t>(scale)) + "." + digits.substr(static_cast<std::size_t>(scale));
  }
  return text;
}

// The parser reads a number into a 64-bit integer or a double: longer
// integers are rounded, and one past the double's range fails the whole
// text. A stamp's numbers count digit for digit, so each is lifted out
// before parsing (a 0 takes its place) and handed back, in order, as the
// parser meets it. Outside strings, a run of number characters in valid JSON
// is exactly one number, so the swap keeps valid text valid and invalid text
// invalid.
struct LiftedNumbers {
  std::string text;
  std::vector<std::string_view> numbers;
};

std::optional<LiftedNumbers> lift_numbers(std::string_view text) {
  const auto number_char = [](char c) { return is_digit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; };
  LiftedNumbers lifted;
  lifted.text.reserve(text.size());
  bool in_string = false;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (in_string) {
      const std::size_t length = c == '\\' && i + 1 < text.size() ? 2 : 1;
      lifted.text.append(text.substr(i, length));
      in_string = c != '"';
      i += length;
    } else if (c == '-' || is_digit(c)) {
      std::size_t end = i;
      while (end < text.size() && number_char(text[end])) ++end;
      const std::string_view number = text.substr(i, end - i);
      if (!is_json_number(number)) return std::nullopt;
      lifted.numbers.push_back(number);
      lifted.text += '0';
      i = end;
    } else {
      lifted.text += c;
      in_string = c == '"';
      ++i;
    }
  }
  return lifted;
}

// Reads, as the parser reports them, the text of the two members of the
// top-level object that the stamp uses. Absent, null, false, zero and empty
// values are the empty text; a number is its decimal form; `true` and
// non-empty arrays and objects, which the launcher never writes, read as
// compact JSON text built as the parser goes, so no depth of nesting costs
// stack. Refuses (and so yields no stamp) a top level that is not an object,
// and a member text that would pass `max_length`.
class StampMembers {
 public:
  using json = nlohmann::json;

  StampMembers(std::vector<std::string_view> numbers, std::size_t max_length)
      : numbers_(std::move(numbers)), max_length_(max_length) {}

  std::string app_version;
  std::string written_at;

  bool null() { return value("", "null"); }
  bool boolean(bool flag) { return value(flag ? "true" : "", flag ? "true" : "false"); }
  bool number_integer(json::number_integer_t) { return number(); }
  bool number_unsigned(json::number_unsigned_t) { return number(); }
  bool number_float(json::number_float_t, const json::string_t&) { return number(); }
  bool string(json::string_t& text) { return value(text, target_ ? json_quote(text) : std::string()); }
  bool binary(json::binary_t&) { return false; }
  bool start_object(std::size_t) { return open('{'); }
  bool start_array(std::size_t) { return open('['); }
  bool end_object() { return close('}'); }
  bool end_array() { return close(']'); }
  bool parse_error(std::size_t, const std::string&, const json::exception&) { return false; }

  bool key(json::string_t& name) {
    if (open_.empty()) return false;
    if (open_.size() == 1) {
      target_ = name == "app_version" ? &app_version : name == "written_at" ? &written_at : nullptr;
      return true;
    }
    const bool first = !std::exchange(open_.back().has_items, true);
    return append(first ? "" : ",") && append(target_ ? json_quote(name) + ":" : std::string());
  }

 private:
  struct Container {
    bool object;
    bool has_items = false;
  };

  bool number() {
    if (next_number_ == numbers_.size()) return false;
    const std::string_view number = numbers_[next_number_++];
    if (!target_) return true;
    const std::optional<std::string> text = decimal_form(number, max_length_);
    if (!text) return false;
    return value(*text == "0" ? "" : *text, *text);
  }

  // A scalar: the member's whole text at the top level, else a piece of the
  // text of the container being read.
  bool value(const std::string& member_text, const std::string& json_text) {
    if (open_.empty()) return false;
    if (open_.size() == 1) {
      if (target_) *target_ = member_text;
      return true;
    }
    return append(separator()) && append(json_text);
  }

  bool open(char bracket) {
    if (open_.empty()) {
      if (bracket != '{') return false;
    } else if (open_.size() == 1) {
      text_.clear();
    } else if (!append(separator())) {
      return false;
    }
    open_.push_back(Container{bracket == '{'});
    return open_.size() <= 2 || append(std::string(1, bracket));
  }

  bool close(char bracket) {
    const Container closed = open_.back();
    open_.pop_back();
    if (open_.size() == 1 && target_) {
      // An empty array or object reads as the empty text.
      *target_ = closed.has_items ? std::string(1, closed.object ? '{' : '[') + text_ + bracket : std::string();
      text_.clear();
      return true;
    }
    return open_.size() <= 1 || append(std::string(1, bracket));
  }

  // What goes before an item of an array: the comma after the previous one.
  // Items of an object get theirs with the key.
  const char* separator() {
    Container& container = open_.back();
    if (container.object) return "";
    return std::exchange(container.has_items, true) ? "," : "";
  }

  bool append(std::string_view piece) {
    if (!target_) return true;
    text_ += piece;
    return text_.size() <= max_length_;
  }

  std::vector<std::string_view> numbers_;
  std::size_t next_number_ = 0;
  std::size_t max_length_;
  std::vector<Container> open_;  // the containers being read, outermost first
  std::string* target_ = nullptr;  // the member being read, if it is one of ours
  std::string text_;  // the text of the member's container, without its outer brackets
};

std::string local_time_with_offset(std::time_t now) {
  const std::tm local = base::local_tm(now);
  const int offset = base::utc_offset_minutes(now);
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

std::string get_app_version(const base::Environ* environ, const std::optional<fs::path>& resource_dir) {
  if (auto value = base::env_get_nonempty(environ, ENV_APP_VERSION)) return std::string(_trim_space(*value));
  const fs::path file = (resource_dir ? *resource_dir : resource_root()) / VERSION_FILE_NAME;
  const std::optional<std::string> text = read_text_file(file);
  if (!text || !_is_valid_utf8(*text)) {
    base::get_logger(VERSION_LOGGER_NAME).warning("Sürüm dosyası okunamadı; %s varsayılıyor.", FALLBACK_VERSION);
    return FALLBACK_VERSION;
  }
  const std::string_view version = _trim_space(*text);
  return version.empty() ? FALLBACK_VERSION : std::string(version);
}

std::optional<VersionStamp> read_version_stamp(const fs::path& path) noexcept {
  try {
    const std::optional<std::string> text = read_text_file(path);
    // A byte-order mark is not JSON, even though the parser would skip it.
    if (!text || !_is_valid_utf8(*text) || text->starts_with(UTF8_BOM)) return std::nullopt;
    const std::optional<LiftedNumbers> lifted = lift_numbers(*text);
    if (!lifted) return std::nullopt;
    StampMembers members(lifted->numbers, MAX_TEXT_FILE_BYTES);
    if (!json::sax_parse(lifted->text, &members)) return std::nullopt;
    const std::string app_version(_trim_space(members.app_version));
    if (app_version.empty()) return std::nullopt;
    return VersionStamp{app_version, members.written_at};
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
  if (path.has_parent_path()) base::create_private_folders(path.parent_path());
  const std::string text = _stamp_text(app_version, now ? *now : std::time(nullptr), base::platform_line_end());
  // Written in place: a stamp cut short by a crash reads as no stamp, which
  // opens the data at the next launch.
  base::prepare_private_file(path);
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
