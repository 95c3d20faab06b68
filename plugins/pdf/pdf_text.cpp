/*
 * Extracts the text of a PDF's first page, and separately the names of the fonts its resources
 * list. with_first_page opens the document through qpdf, and PageText then interprets the page's
 * content stream: operands collect until an operator arrives, and operate applies it to the
 * graphics and text state. Shown strings are split into codes, which Font turns into text and
 * widths, and place compares glyph positions to decide on spaces and line breaks. Forms run
 * through the same PageText, so output, limits and last glyph position carry across them. The text
 * is complete only after run has returned and take is called.
 */
#include "plugins/pdf/pdf_text.hpp"
#include "plugins/pdf/pdf_text_internal.hpp"

#include <qpdf/Constants.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <utility>

namespace pdf_text {

namespace {

// ---------------------------------------------------------------- text ----

void append_utf8(std::string& out, std::uint32_t cp) {
  // Surrogates and values above U+10FFFF have no UTF-8 form, so they are replaced here and callers
  // may pass any number.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // For example U+20AC becomes E2 82 AC: the top 4 bits, then two groups of 6 bits.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// True for exactly one whitespace character, including U+00A0, which is C2 A0 in UTF-8. Empty text
// and longer runs do not count.
bool is_space_text(std::string_view text) {
  return text == " " || text == "\t" || text == "\n" || text == "\r" || text == "\xC2\xA0";
}

// ---------------------------------------------------------------- CMap ----

// The few kinds of token a ToUnicode CMap is made of.
struct Token {
  // Only hex and word fill value; the other kinds leave it empty.
  enum Kind { hex, array_open, array_close, word, end } kind;
  std::string value;  // the bytes of a hex string, or the word
};

// Splits CMap source into tokens on demand. It keeps a view and no copy, so the source must
// outlive it, while the tokens own their bytes. At the end of the text, next returns end on every
// further call.
class CMapTokens {
 public:
  explicit CMapTokens(std::string_view text) : text_(text) {}

  Token next() {
    for (;;) {
      while (pos_ < text_.size() && is_white(text_[pos_])) ++pos_;
      if (pos_ >= text_.size()) return {Token::end, {}};
      const char c = text_[pos_];
      if (c == '%') {
        while (pos_ < text_.size() && text_[pos_] != '\n' && text_[pos_] != '\r') ++pos_;
        continue;
      }
      // The two-character delimiters are tested before the single '<', or a dictionary's "<<"
      // would be read as the start of a hex string.
      if (c == '<' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '<') {
        pos_ += 2;
        return {Token::word, "<<"};
      }
      if (c == '>' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '>') {
        pos_ += 2;
        return {Token::word, ">>"};
      }
      if (c == '<') return {Token::hex, read_hex()};
      if (c == '[') {
        ++pos_;
        return {Token::array_open, {}};
      }
      if (c == ']') {
        ++pos_;
        return {Token::array_close, {}};
      }
      // A literal string has no use in the mappings, so its content is dropped and a placeholder
      // word keeps its position in the token sequence.
      if (c == '(') {
        skip_literal();
        return {Token::word, "()"};
      }
      const std::size_t start = pos_;
      // The first character is taken unconditionally. This keeps the slash on a name, so "/space"
      // is one word, and moves past a stray delimiter such as ')' that would otherwise stop the
      // scan for good.
      ++pos_;
      while (pos_ < text_.size() && !is_white(text_[pos_]) && !is_delimiter(text_[pos_])) ++pos_;
      return {Token::word, std::string(text_.substr(start, pos_ - start))};
    }
  }

 private:
  static bool is_white(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }
  static bool is_delimiter(char c) {
    return c == '<' || c == '>' || c == '[' || c == ']' || c == '(' || c == ')' || c == '/' || c == '%' ||
           c == '{' || c == '}';
  }
  static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Pairs digits into bytes, so <20AC> gives the two bytes 20 and AC. Characters that are not hex
  // digits are skipped, which allows whitespace inside the string, and an unterminated string ends
  // with the text.
  std::string read_hex() {
    ++pos_;  // '<'
    std::string bytes;
    int high = -1;
    while (pos_ < text_.size() && text_[pos_] != '>') {
      const int v = hex_value(text_[pos_++]);
      if (v < 0) continue;
      if (high < 0) {
        high = v;
      } else {
        bytes += static_cast<char>(high * 16 + v);
        high = -1;
      }
    }
    // For example <2> gives the byte 20.
    if (high >= 0) bytes += static_cast<char>(high * 16);  // an odd digit count ends in 0
    if (pos_ < text_.size()) ++pos_;                       // '>'
    return bytes;
  }

  // Starts on the opening parenthesis, which brings depth to 1, and returns after the one that
  // matches it. Nested pairs are counted.
  void skip_literal() {
    int depth = 0;
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '\\') {
        // An escaped character is passed over so that \( and \) do not change the depth.
        ++pos_;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')' && --depth == 0) {
        return;
      }
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// Reads bytes as one number, first byte highest: 01 23 gives 0x0123. Four bytes fill the result;
// callers check the length where a longer string would lose its leading bytes.
std::uint32_t big_endian(std::string_view bytes) {
  std::uint32_t value = 0;
  for (char c : bytes) value = (value << 8) | static_cast<unsigned char>(c);
  return value;
}

// A CMap's mappings are bounded so that a hostile one cannot fill memory:
// real fonts map at most a few thousand codes.
constexpr std::size_t MAX_MAPPINGS = 1 << 17;

// The target of a bfrange after `offset` steps: the last UTF-16 unit grows.
std::string shifted_target(std::string target, std::uint32_t offset) {
  // Without a whole UTF-16 unit there is nothing to increment, and the conversion yields empty
  // text.
  if (target.size() < 2) return detail::utf16be_to_utf8(target);
  const std::size_t last = target.size() - 2;
  // Adding to the whole unit lets the low byte carry into the high one: 00 FF with offset 1
  // becomes 01 00.
  const std::uint32_t unit = (static_cast<unsigned char>(target[last]) << 8 |
                              static_cast<unsigned char>(target[last + 1])) + offset;
  target[last] = static_cast<char>((unit >> 8) & 0xFF);
  target[last + 1] = static_cast<char>(unit & 0xFF);
  return detail::utf16be_to_utf8(target);
}

// -------------------------------------------------------- simple fonts ----

// Windows-1252 from 0x80 to 0x9F; 0 where it has no character.
constexpr std::array<std::uint16_t, 32> WIN_ANSI_HIGH = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// One row of the name table. The view points at a string literal, so it stays valid for the whole
// run.
struct GlyphName {
  std::string_view name;
  std::uint32_t code_point;
};

// Glyph names of /Differences beyond single letters and uniXXXX: ASCII
// punctuation and the letters of Turkish and Western European text.
constexpr GlyphName GLYPH_NAMES[] = {
    {"space", 0x20}, {"exclam", 0x21}, {"quotedbl", 0x22}, {"numbersign", 0x23}, {"dollar", 0x24},
    {"percent", 0x25}, {"ampersand", 0x26}, {"quotesingle", 0x27}, {"parenleft", 0x28},
    {"parenright", 0x29}, {"asterisk", 0x2A}, {"plus", 0x2B}, {"comma", 0x2C}, {"hyphen", 0x2D},
    {"period", 0x2E}, {"slash", 0x2F}, {"zero", 0x30}, {"one", 0x31}, {"two", 0x32}, {"three", 0x33},
    {"four", 0x34}, {"five", 0x35}, {"six", 0x36}, {"seven", 0x37}, {"eight", 0x38}, {"nine", 0x39},
    {"colon", 0x3A}, {"semicolon", 0x3B}, {"less", 0x3C}, {"equal", 0x3D}, {"greater", 0x3E},
    {"question", 0x3F}, {"at", 0x40}, {"bracketleft", 0x5B}, {"backslash", 0x5C}, {"bracketright", 0x5D},
    {"asciicircum", 0x5E}, {"underscore", 0x5F}, {"grave", 0x60}, {"braceleft", 0x7B}, {"bar", 0x7C},
    {"braceright", 0x7D}, {"asciitilde", 0x7E}, {"nbspace", 0xA0}, {"quoteleft", 0x2018},
    {"quoteright", 0x2019}, {"quotedblleft", 0x201C}, {"quotedblright", 0x201D}, {"endash", 0x2013},
    {"emdash", 0x2014}, {"bullet", 0x2022}, {"ellipsis", 0x2026}, {"Euro", 0x20AC}, {"degree", 0xB0},
    {"Ccedilla", 0xC7}, {"ccedilla", 0xE7}, {"Gbreve", 0x11E}, {"gbreve", 0x11F}, {"Idotaccent", 0x130},
    {"Idot", 0x130}, {"dotlessi", 0x131}, {"Odieresis", 0xD6}, {"odieresis", 0xF6}, {"Scedilla", 0x15E},
    {"scedilla", 0x15F}, {"Udieresis", 0xDC}, {"udieresis", 0xFC}, {"Adieresis", 0xC4},
    {"adieresis", 0xE4}, {"Acircumflex", 0xC2}, {"acircumflex", 0xE2}, {"Icircumflex", 0xCE},
    {"icircumflex", 0xEE}, {"Ucircumflex", 0xDB}, {"ucircumflex", 0xFB}, {"Eacute", 0xC9},
    {"eacute", 0xE9}, {"germandbls", 0xDF}, {"fi", 0xFB01}, {"fl", 0xFB02}};

// Turns a glyph name, without its slash, into UTF-8. Single letters stand for themselves, then the
// table is searched, then the numeric forms are tried. An unknown name gives empty text.
std::string glyph_name_text(std::string_view name) {
  std::string out;
  if (name.size() == 1 && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    out += name[0];
    return out;
  }
  for (const GlyphName& known : GLYPH_NAMES) {
    if (known.name == name) {
      append_utf8(out, known.code_point);
      return out;
    }
  }
  // uniXXXX (one or more code units) and uXXXX to uXXXXXX.
  auto hex_run = [](std::string_view digits, std::uint32_t& value) {
    value = 0;
    for (char c : digits) {
      int v = -1;
      // Only uppercase digits are accepted, so an ordinary name that starts with "u" and continues
      // in lowercase is not read as a number.
      if (c >= '0' && c <= '9') v = c - '0';
      if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
      if (v < 0) return false;
      value = value * 16 + static_cast<std::uint32_t>(v);
    }
    return !digits.empty();
  };
  std::uint32_t value = 0;
  // The length test requires whole groups of four digits: "uni00C7" has 7 characters, leaving one
  // group, and gives U+00C7. Collecting the units before converting lets two groups form a
  // surrogate pair.
  if (name.size() >= 7 && name.substr(0, 3) == "uni" && (name.size() - 3) % 4 == 0) {
    std::string utf16;
    for (std::size_t i = 3; i < name.size(); i += 4) {
      if (!hex_run(name.substr(i, 4), value)) return {};
      utf16 += static_cast<char>(value >> 8);
      utf16 += static_cast<char>(value & 0xFF);
    }
    return detail::utf16be_to_utf8(utf16);
  }
  if (name.size() >= 5 && name.size() <= 7 && name[0] == 'u' && hex_run(name.substr(1), value)) {
    append_utf8(out, value);
  }
  return out;
}

// ---------------------------------------------------------------- fonts ----

// What the reader needs of a font: how its strings split into codes, the
// text and the advance width of each code.
struct Font {
  bool composite = false;
  // Set only once parsing has succeeded, so a CMap that failed to decode is ignored by both the
  // code splitting and the text lookup.
  bool has_to_unicode = false;
  detail::ToUnicode to_unicode;
  std::string base_encoding;
  std::map<int, std::string> differences;
  // Widths in thousandths of the font size. Composite fonts: /W ranges keyed
  // by their first CID, value (last CID, width); simple fonts: /Widths.
  std::map<std::uint32_t, std::pair<std::uint32_t, double>> cid_widths;
  // Used for codes that have no width of their own. read_font replaces it with 0 or 500 for simple
  // fonts, and read_cid_widths with /DW for composite ones.
  double default_width = 1000;
  int first_char = 0;
  std::vector<double> widths;
  // Tells place how far to trust the gaps between glyphs; guessed widths get a wider threshold
  // before a space is written.
  bool widths_known = false;

  double width(std::uint32_t code) const {
    if (composite) {
      // upper_bound finds the first range that starts after the code, so the one before it is the
      // only candidate. With a range 10 to 20 of width 600, code 15 steps back to it and gets 600,
      // while 25 lies past its end and gets the default.
      auto it = cid_widths.upper_bound(code);
      if (it != cid_widths.begin()) {
        --it;
        if (code <= it->second.first) return it->second.second;
      }
      return default_width;
    }
    // Signed arithmetic lets a code below first_char give a negative index, which the next check
    // rejects.
    const long index = static_cast<long>(code) - first_char;
    if (index >= 0 && index < static_cast<long>(widths.size())) return widths[static_cast<std::size_t>(index)];
    return default_width;
  }

  // The ToUnicode mapping wins, even when it maps to empty text. A code it lacks falls back to the
  // encoding in a simple font and to empty text in a composite one.
  std::string text(std::uint32_t code) const {
    if (has_to_unicode) {
      if (const std::string* mapped = to_unicode.text(code)) return *mapped;
    }
    if (!composite && code < 256) return detail::simple_font_text(static_cast<unsigned char>(code), base_encoding, differences);
    return {};
  }
};

double number_of(QPDFObjectHandle object, double fallback) {
  double value = fallback;
  // Infinities and NaN count as missing, since one of them would spread through every later matrix
  // product.
  if (object.getValueAsNumber(value) && std::isfinite(value)) return value;
  return fallback;
}

// Returns the stream's bytes with its filters undone, or nothing for an object that is not a
// stream. qpdf throws if decoding fails, so callers need a handler.
std::string stream_bytes(QPDFObjectHandle stream) {
  if (!stream.isStream()) return {};
  std::shared_ptr<Buffer> data = stream.getStreamData(qpdf_dl_generalized);
  return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

// Reads the two forms /W mixes: a first CID with an array of widths, or a first CID, a last CID
// and one width. For example [1 [500 600] 10 20 700] gives 500 to CID 1, 600 to CID 2 and 700 to
// CIDs 10 to 20. An entry that fits neither form ends the reading, and the widths before it are
// kept.
void read_cid_widths(Font& font, QPDFObjectHandle descendant) {
  font.default_width = number_of(descendant.getKey("/DW"), 1000);
  QPDFObjectHandle w = descendant.getKey("/W");
  if (!w.isArray()) return;
  const int n = w.getArrayNItems();
  int i = 0;
  while (i + 1 < n) {
    QPDFObjectHandle first = w.getArrayItem(i);
    QPDFObjectHandle second = w.getArrayItem(i + 1);
    long long first_cid = 0;
    if (!first.getValueAsInt(first_cid) || first_cid < 0 || first_cid > 0xFFFFFFFFLL) break;
    auto start = static_cast<std::uint32_t>(first_cid);
    if (second.isArray()) {
      const int count = second.getArrayNItems();
      for (int k = 0; k < count && font.cid_widths.size() < MAX_MAPPINGS; ++k) {
        const std::uint32_t cid = start + static_cast<std::uint32_t>(k);
        // Each width in a list is stored as a range of one CID, so the lookup needs no second
        // case.
        font.cid_widths[cid] = {cid, number_of(second.getArrayItem(k), font.default_width)};
      }
      i += 2;
    } else if (i + 2 < n) {
      long long last_cid = 0;
      if (!second.getValueAsInt(last_cid) || last_cid < first_cid || last_cid > 0xFFFFFFFFLL) break;
      // At the limit the entry is skipped but its three items are still stepped over.
      if (font.cid_widths.size() < MAX_MAPPINGS) {
        font.cid_widths[start] = {static_cast<std::uint32_t>(last_cid),
                                  number_of(w.getArrayItem(i + 2), font.default_width)};
      }
      i += 3;
    } else {
      break;
    }
  }
  font.widths_known = true;
}

// Builds a Font from its dictionary. An object that is not a dictionary gives the defaults, and
// missing or unusable entries leave their own defaults in place.
Font read_font(QPDFObjectHandle dict) {
  Font font;
  if (!dict.isDictionary()) return font;
  font.composite = dict.getKey("/Subtype").isNameAndEquals("/Type0");
  QPDFObjectHandle to_unicode = dict.getKey("/ToUnicode");
  if (to_unicode.isStream()) {
    try {
      font.to_unicode = detail::ToUnicode::parse(stream_bytes(to_unicode));
      font.has_to_unicode = true;
    } catch (const std::exception&) {
      // An undecodable CMap stream: the codes fall back to the encoding.
    }
  }
  if (font.composite) {
    QPDFObjectHandle descendants = dict.getKey("/DescendantFonts");
    if (descendants.isArray() && descendants.getArrayNItems() > 0) {
      QPDFObjectHandle descendant = descendants.getArrayItem(0);
      if (descendant.isDictionary()) read_cid_widths(font, descendant);
    }
    // A composite font takes its text from ToUnicode alone, so the single-byte encoding and
    // /Widths below do not apply to it.
    return font;
  }
  QPDFObjectHandle encoding = dict.getKey("/Encoding");
  if (encoding.isName()) {
    font.base_encoding = encoding.getName();
  } else if (encoding.isDictionary()) {
    QPDFObjectHandle base = encoding.getKey("/BaseEncoding");
    if (base.isName()) font.base_encoding = base.getName();
    QPDFObjectHandle differences = encoding.getKey("/Differences");
    if (differences.isArray()) {
      // A number in /Differences sets the code and each name after it takes the next one: [65 /A
      // /B 97 /a] names 65, 66 and 97. The start value of -1 makes names before the first number
      // be ignored.
      long long code = -1;
      for (QPDFObjectHandle item : differences.aitems()) {
        long long value = 0;
        if (item.getValueAsInt(value)) {
          code = value;
        } else if (item.isName() && code >= 0 && code < 256) {
          // The name is stored without its slash, the form glyph_name_text expects.
          font.differences[static_cast<int>(code++)] = item.getName().substr(1);
        }
      }
    }
  }
  QPDFObjectHandle widths = dict.getKey("/Widths");
  long long first_char = 0;
  // /Widths is usable only with a /FirstChar to anchor it: entry k belongs to code FirstChar + k.
  if (widths.isArray() && dict.getKey("/FirstChar").getValueAsInt(first_char) && first_char >= 0 &&
      first_char < 256) {
    font.first_char = static_cast<int>(first_char);
    const int n = std::min(widths.getArrayNItems(), 256);
    for (int k = 0; k < n; ++k) font.widths.push_back(number_of(widths.getArrayItem(k), 0));
    font.widths_known = true;
    // With a width table present, a code outside it advances by nothing.
    font.default_width = 0;
  } else {
    // The standard fonts may come without widths; half an em is near the
    // middle of theirs.
    font.default_width = 500;
  }
  return font;
}

// ------------------------------------------------------ content streams ----

struct Matrix {
  // Maps (x, y) to (a*x + c*y + e, b*x + d*y + f); the defaults are the identity.
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  // this, then `next` (PDF's row-vector order).
  Matrix then(const Matrix& next) const {
    // The order matters. Moving by (5, 0) and then applying {2, 0, 0, 2, 100, 50} gives an origin
    // of (110, 50), because the move is scaled too; the reverse order would give (105, 50).
    return {a * next.a + b * next.c,          a * next.b + b * next.d,
            c * next.a + d * next.c,          c * next.b + d * next.d,
            e * next.a + f * next.c + next.e, e * next.b + f * next.d + next.f};
  }
  static Matrix translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
};

struct Point {
  double x = 0, y = 0;
};

Point apply(const Matrix& m, double x, double y) { return {x * m.a + y * m.c + m.e, x * m.b + y * m.d + m.f}; }

// A content stream is bounded in work too: past these counts the rest of
// the page is left out (a real page stays far below them).
constexpr std::size_t MAX_OPERATORS = 2'000'000;
// Checked between operators, so the output can exceed it by what a single operator writes.
constexpr std::size_t MAX_TEXT_BYTES = 4 << 20;
// The page runs at depth 0, and a form is entered only from a depth below this.
constexpr int MAX_FORM_DEPTH = 8;

// Interprets content streams and gathers their text. One object serves one page: call run, then
// take once, which moves the text out.
class PageText {
 public:
  void run(QPDFObjectHandle contents, QPDFObjectHandle resources, int depth) {
    Callbacks callbacks(*this);
    Frame frame{resources, depth};
    // The frame is swapped in for the duration of the stream and swapped back below, also after an
    // exception, so a form's resources do not stay in force for the stream that drew it.
    std::swap(frame_, frame);
    try {
      QPDFObjectHandle::parseContentStream(contents, &callbacks);
    } catch (const std::exception&) {
      // A damaged stream keeps the text read before the damage.
    }
    std::swap(frame_, frame);
  }

  std::string take() { return std::move(out_); }

 private:
  // What changes from one content stream to the next: the resources in which names are looked up,
  // and the nesting depth.
  struct Frame {
    QPDFObjectHandle resources = QPDFObjectHandle::newNull();
    int depth = 0;
  };

  class Callbacks : public QPDFObjectHandle::ParserCallbacks {
   public:
    explicit Callbacks(PageText& owner) : owner_(owner) {}
    void handleObject(QPDFObjectHandle object, size_t, size_t) override {
      owner_.on_object(object);
      // terminateParsing ends only the stream being parsed. When a form hits a limit, the
      // enclosing stream makes this same check after its Do operator returns, so every level stops
      // in turn.
      if (owner_.stopped_) terminateParsing();
    }
    void handleEOF() override {}

   private:
    PageText& owner_;
  };

  // What q saves and Q restores. The text matrices are kept outside it, so q and Q leave them
  // alone. Tz arrives in percent and is stored as a factor, 1 being normal width.
  struct GraphicsState {
    Matrix ctm;
    double char_spacing = 0, word_spacing = 0, scale = 1, leading = 0, rise = 0, size = 0;
    // Not owned. The Font lives in fonts_by_object_ or direct_fonts_ as long as the PageText; null
    // means no usable font is selected.
    const Font* font = nullptr;
  };

  // Operands precede their operator in a content stream, so they are collected until one arrives
  // and cleared once it has run.
  void on_object(QPDFObjectHandle object) {
    if (stopped_) return;
    if (object.isInlineImage()) {
      operands_.clear();
      return;
    }
    if (!object.isOperator()) {
      // An array counts as one operand, so a long TJ array does not come near this bound.
      if (operands_.size() < 64) operands_.push_back(object);
      return;
    }
    // The counters cover the page and its forms together, because nested streams use the same
    // PageText.
    if (++operators_ > MAX_OPERATORS || out_.size() > MAX_TEXT_BYTES) {
      stopped_ = true;
      return;
    }
    const std::string op = object.getOperatorValue();
    operate(op);
    operands_.clear();
  }

  // Counts from the last operand: in "10 20 Td", operand(0) is 20 and operand(1) is 10. Missing
  // and non-numeric operands give the fallback.
  double operand(std::size_t index_from_end, double fallback = 0) const {
    if (index_from_end >= operands_.size()) return fallback;
    return number_of(operands_[operands_.size() - 1 - index_from_end], fallback);
  }

  // Moves relative to the start of the current line, not to where the last glyph ended, and places
  // the text position at the new line start.
  void move_line(double tx, double ty) {
    line_ = Matrix::translation(tx, ty).then(line_);
    text_ = line_;
  }

  void operate(const std::string& op) {
    // A reference, so the assignments below, including the restore under Q, change the current
    // state itself.
    GraphicsState& gs = state_;
    if (op == "q") {
      if (stack_.size() < 256) stack_.push_back(gs);
    } else if (op == "Q") {
      if (!stack_.empty()) {
        gs = stack_.back();
        stack_.pop_back();
      }
    } else if (op == "cm") {
      if (operands_.size() >= 6) {
        const Matrix m{operand(5), operand(4), operand(3), operand(2), operand(1), operand(0)};
        // The new matrix applies before the existing one, so coordinates pass through the
        // innermost transformation first.
        gs.ctm = m.then(gs.ctm);
      }
    } else if (op == "BT") {
      text_ = line_ = Matrix{};
    } else if (op == "Tf") {
      if (operands_.size() >= 2) {
        gs.size = operand(0);
        QPDFObjectHandle name = operands_[operands_.size() - 2];
        // An unusable font name clears the font and does not keep the previous one, whose encoding
        // would give wrong text.
        gs.font = name.isName() ? font(name.getName()) : nullptr;
      }
    } else if (op == "Tc") {
      gs.char_spacing = operand(0);
    } else if (op == "Tw") {
      gs.word_spacing = operand(0);
    } else if (op == "Tz") {
      gs.scale = operand(0, 100) / 100;
    } else if (op == "TL") {
      gs.leading = operand(0);
    } else if (op == "Ts") {
      gs.rise = operand(0);
    } else if (op == "Td") {
      move_line(operand(1), operand(0));
    } else if (op == "TD") {
      // TD also sets the leading for later T* and quote operators: "0 -12 TD" sets it to 12, and
      // each T* then moves down by 12.
      gs.leading = -operand(0);
      move_line(operand(1), operand(0));
    } else if (op == "Tm") {
      if (operands_.size() >= 6) {
        line_ = text_ = Matrix{operand(5), operand(4), operand(3), operand(2), operand(1), operand(0)};
      }
    } else if (op == "T*") {
      move_line(0, -gs.leading);
    } else if (op == "Tj") {
      if (!operands_.empty()) show(operands_.back());
    } else if (op == "'") {
      move_line(0, -gs.leading);
      if (!operands_.empty()) show(operands_.back());
    } else if (op == "\"") {
      if (operands_.size() >= 3) {
        // The operands are word spacing, character spacing and the string, and both spacings must
        // be in place before the string is shown.
        gs.word_spacing = operand(2);
        gs.char_spacing = operand(1);
      }
      move_line(0, -gs.leading);
      if (!operands_.empty()) show(operands_.back());
    } else if (op == "TJ") {
      if (!operands_.empty() && operands_.back().isArray()) {
        for (QPDFObjectHandle item : operands_.back().aitems()) {
          double adjust = 0;
          if (item.isString()) {
            show(item);
          } else if (item.getValueAsNumber(adjust) && std::isfinite(adjust)) {
            // Adjustments are in thousandths of the font size and are subtracted: -250 at size 10
            // moves right by 2.5. That is more than 0.15 of the size, so place writes a space
            // where many PDFs hold no space character.
            text_ = Matrix::translation(-adjust / 1000 * gs.size * gs.scale, 0).then(text_);
          }
        }
      }
    } else if (op == "Do") {
      if (!operands_.empty() && operands_.back().isName()) draw_form(operands_.back().getName());
    }
  }

  // Looks the name up in the current frame's resources. An indirect font is read once and cached
  // by object number, so different names or forms that refer to it share one Font. A direct one
  // has no such identity and is read at each Tf.
  const Font* font(const std::string& name) {
    QPDFObjectHandle fonts =
        frame_.resources.isDictionary() ? frame_.resources.getKey("/Font") : QPDFObjectHandle::newNull();
    if (!fonts.isDictionary()) return nullptr;
    QPDFObjectHandle dict = fonts.getKey(name);
    if (!dict.isDictionary()) return nullptr;
    if (dict.isIndirect()) {
      auto found = fonts_by_object_.find(dict.getObjGen());
      if (found != fonts_by_object_.end()) return found->second.get();
      auto made = std::make_unique<Font>(read_font(dict));
      const Font* result = made.get();
      fonts_by_object_.emplace(dict.getObjGen(), std::move(made));
      return result;
    }
    // The vector holds pointers because saved graphics states keep Font addresses, which must not
    // change as the vector grows.
    direct_fonts_.push_back(std::make_unique<Font>(read_font(dict)));
    return direct_fonts_.back().get();
  }

  // Runs a form's content stream in place, with its own matrix and resources, then puts the
  // caller's state back. Images and unknown names are ignored.
  void draw_form(const std::string& name) {
    if (frame_.depth >= MAX_FORM_DEPTH) return;
    QPDFObjectHandle xobjects =
        frame_.resources.isDictionary() ? frame_.resources.getKey("/XObject") : QPDFObjectHandle::newNull();
    if (!xobjects.isDictionary()) return;
    QPDFObjectHandle form = xobjects.getKey(name);
    if (!form.isStream() || !form.getDict().getKey("/Subtype").isNameAndEquals("/Form")) return;
    const QPDFObjGen id = form.getObjGen();
    // A form that is still open would draw itself again, directly or through another form, so it
    // is skipped. Drawing the same form twice in sequence is allowed.
    if (std::find(open_forms_.begin(), open_forms_.end(), id) != open_forms_.end()) return;
    QPDFObjectHandle resources = form.getDict().getKey("/Resources");
    // A form without resources of its own uses those of the stream that draws it.
    if (!resources.isDictionary()) resources = frame_.resources;

    const GraphicsState saved_state = state_;
    const Matrix saved_text = text_, saved_line = line_;
    const std::size_t saved_depth = stack_.size();
    QPDFObjectHandle matrix = form.getDict().getKey("/Matrix");
    if (matrix.isArray() && matrix.getArrayNItems() == 6) {
      std::array<double, 6> v{};
      for (int k = 0; k < 6; ++k) v[static_cast<std::size_t>(k)] = number_of(matrix.getArrayItem(k), 0);
      // Form space maps through /Matrix first and then through the caller's transformation.
      state_.ctm = Matrix{v[0], v[1], v[2], v[3], v[4], v[5]}.then(state_.ctm);
    }
    open_forms_.push_back(id);
    std::vector<QPDFObjectHandle> saved_operands;
    // The operands of the current Do are still in the list, since on_object clears it only after
    // operate returns. They are set aside so the form starts with an empty list.
    std::swap(saved_operands, operands_);
    run(form, resources, frame_.depth + 1);
    std::swap(saved_operands, operands_);
    open_forms_.pop_back();
    // Drops states the form pushed with q and did not pop, so the caller's next Q does not restore
    // one of them.
    stack_.resize(std::min(stack_.size(), saved_depth));
    // The last glyph position is deliberately absent here: it describes the output so far, and
    // place needs it to separate the form's text from what follows.
    state_ = saved_state;
    text_ = saved_text;
    line_ = saved_line;
  }

  // Takes codes off the front of the string one at a time, placing each glyph before moving the
  // text position past it. Each code is at least one byte long, so the loop ends.
  void show(QPDFObjectHandle string) {
    if (!string.isString()) return;
    const GraphicsState& gs = state_;
    const std::string bytes = string.getStringValue();
    const Font* font = gs.font;
    std::string_view rest = bytes;
    while (!rest.empty()) {
      detail::ToUnicode::Code code{static_cast<unsigned char>(rest[0]), 1};
      // The CMap's code space decides the code length when it declares one. Otherwise composite
      // fonts use two bytes, or one for an odd last byte, and everything else uses one.
      if (font && font->has_to_unicode && font->to_unicode.has_code_space()) {
        code = font->to_unicode.next_code(rest, font->composite ? 2 : 1);
      } else if (font && font->composite) {
        code = {big_endian(rest.substr(0, 2)), static_cast<int>(std::min<std::size_t>(2, rest.size()))};
      }
      rest.remove_prefix(static_cast<std::size_t>(code.length));

      // Widths are per thousand of the font size: 600 at size 10 is 6 units. Without a font, half
      // the size is assumed.
      const double glyph_width = (font ? font->width(code.value) : 500) / 1000 * gs.size;
      // Word spacing applies to the single-byte code 32 only, so a two-byte code with the value 32
      // does not get it.
      const bool space_byte = code.length == 1 && code.value == 32;
      const Matrix device = text_.then(gs.ctm);
      const Point start = apply(device, 0, gs.rise);
      // The end leaves out character and word spacing, so place sees that spacing as part of the
      // gap before the next glyph.
      const Point end = apply(device, glyph_width * gs.scale, gs.rise);
      place(font ? font->text(code.value) : std::string(), start, end, device, font && font->widths_known);

      // Horizontal scaling covers the spacing as well as the glyph: width 6, character spacing 0.5
      // and scale 1 advance by 6.5.
      const double advance = (glyph_width + gs.char_spacing + (space_byte ? gs.word_spacing : 0)) * gs.scale;
      text_ = Matrix::translation(advance, 0).then(text_);
    }
  }

  // Writes one glyph's text, after a line break or a space when its place
  // says the text before it ended there.
  void place(const std::string& text, Point start, Point end, const Matrix& device, bool widths_known) {
    // The font size in device space, and the baseline's direction.
    const double em = std::hypot(device.c, device.d) * std::max(std::fabs(state_.size), 1e-9);
    double dx = device.a, dy = device.b;
    const double length = std::hypot(dx, dy);
    if (length > 0) {
      dx /= length;
      dy /= length;
    } else {
      // A collapsed matrix has no direction, so horizontal is assumed and the division by zero is
      // avoided.
      dx = 1;
      dy = 0;
    }
    if (have_last_ && !out_.empty()) {
      const double gx = start.x - last_end_.x, gy = start.y - last_end_.y;
      // Splits the gap into a part along the previous baseline and a part across it, so rotated
      // text is judged like horizontal text. For direction (1, 0) these are simply gx and gy.
      const double along = gx * last_dx_ + gy * last_dy_;
      const double across = -gx * last_dy_ + gy * last_dx_;
      const double size = std::max(last_em_, em);
      const bool ends_in_space = out_.back() == ' ' || out_.back() == '\n';
      const bool starts_with_space = !text.empty() && is_space_text(text);
      // At size 10, a shift of 12 across the baseline starts a new line, while a superscript
      // raised by 4 stays on the same one.
      if (std::fabs(across) > 0.5 * size) {
        // A space before a line break is dropped, and several moves in a row still give one
        // newline.
        if (out_.back() == ' ') out_.pop_back();
        if (out_.empty() || out_.back() != '\n') out_ += '\n';
      } else if (!ends_in_space && !starts_with_space &&
                 (along > (widths_known ? 0.15 : 0.3) * size || along < -1.5 * size)) {
        out_ += ' ';
      }
    }
    out_ += text;
    // Once text has been written, a glyph without text still moves the reference point, so its
    // width is not mistaken for a gap. Before any text, such glyphs leave no trace.
    if (!text.empty() || have_last_) {
      have_last_ = true;
      last_end_ = end;
      last_dx_ = dx;
      last_dy_ = dy;
      last_em_ = em;
    }
  }

  Frame frame_;
  bool stopped_ = false;
  GraphicsState state_;
  std::vector<GraphicsState> stack_;
  Matrix text_, line_;
  std::vector<QPDFObjectHandle> operands_;
  std::size_t operators_ = 0;
  std::map<QPDFObjGen, std::unique_ptr<Font>> fonts_by_object_;
  std::vector<std::unique_ptr<Font>> direct_fonts_;
  // The forms now being drawn, outermost first; draw_form pushes and pops around run.
  std::vector<QPDFObjGen> open_forms_;
  std::string out_;
  bool have_last_ = false;
  // End point, baseline direction and size of the last glyph, in device space. They mean nothing
  // until have_last_ is set.
  Point last_end_;
  double last_dx_ = 1, last_dy_ = 0, last_em_ = 0;
};

// ---------------------------------------------------------- the document ----

class Unreadable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Opens the PDF and hands its first page (or nothing) to `use`; what qpdf
// throws becomes one Turkish message.
template <typename Use>
void with_first_page(std::string_view bytes, Use&& use) {
  // The page handed to use belongs to the QPDF object here and must not be kept after use returns.
  // The input bytes must stay alive for the whole call, because qpdf reads from them without
  // copying. A document with no pages returns without calling use.
  try {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processMemoryFile("PDF", bytes.data(), bytes.size());
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
    if (pages.empty()) return;
    use(pdf, pages.front());
  } catch (const QPDFExc& e) {
    // A required password gets its own message, so the user can tell it from damage.
    if (e.getErrorCode() == qpdf_e_password) throw Unreadable("PDF parola korumalı.");
    throw Unreadable(std::string("PDF okunamadı (") + e.what() + ").");
  } catch (const Unreadable&) {
    // This clause must precede the general one, since Unreadable is a std::exception too and its
    // message would otherwise be wrapped a second time.
    throw;
  } catch (const std::exception& e) {
    throw Unreadable(std::string("PDF okunamadı (") + e.what() + ").");
  }
}

}  // namespace

// ---------------------------------------------------------------- detail ----

std::string detail::utf16be_to_utf8(std::string_view bytes) {
  // Reads two bytes at a time and ignores an odd last byte.
  std::string out;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    std::uint32_t unit = static_cast<unsigned char>(bytes[i]) << 8 | static_cast<unsigned char>(bytes[i + 1]);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
      const std::uint32_t low = static_cast<unsigned char>(bytes[i + 2]) << 8 | static_cast<unsigned char>(bytes[i + 3]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // For example D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200, which is U+1F600.
        append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    append_utf8(out, unit);  // an unpaired surrogate becomes U+FFFD there
  }
  return out;
}

// Reads the code space, bfchar and bfrange sections and skips everything else. Each section loop
// ends at the first token that does not fit, normally its end keyword, so a section's declared
// count is not needed.
detail::ToUnicode detail::ToUnicode::parse(std::string_view cmap) {
  ToUnicode map;
  CMapTokens tokens(cmap);
  auto add = [&map](std::uint32_t code, std::string text) {
    // A later mapping for the same code replaces an earlier one until the table is full; after
    // that nothing changes.
    if (map.texts_.size() < MAX_MAPPINGS) map.texts_[code] = std::move(text);
  };
  for (Token token = tokens.next(); token.kind != Token::end; token = tokens.next()) {
    if (token.kind != Token::word) continue;
    if (token.value == "begincodespacerange") {
      for (;;) {
        Token low = tokens.next();
        if (low.kind != Token::hex) break;
        Token high = tokens.next();
        if (high.kind != Token::hex) break;
        // A range's ends must have the same length, since that length is how many bytes its codes
        // take.
        if (low.value.size() >= 1 && low.value.size() <= 4 && high.value.size() == low.value.size()) {
          map.code_space_.push_back(
              {static_cast<int>(low.value.size()), big_endian(low.value), big_endian(high.value)});
        }
      }
    } else if (token.value == "beginbfchar") {
      for (;;) {
        Token code = tokens.next();
        if (code.kind != Token::hex) break;
        Token target = tokens.next();
        if (target.kind == Token::hex && code.value.size() <= 4) {
          add(big_endian(code.value), utf16be_to_utf8(target.value));
        } else if (target.kind == Token::word && target.value.size() > 1 && target.value[0] == '/' &&
                   code.value.size() <= 4) {
          add(big_endian(code.value), glyph_name_text(std::string_view(target.value).substr(1)));
        } else if (target.kind != Token::hex) {
          break;
        }
      }
    } else if (token.value == "beginbfrange") {
      for (;;) {
        Token low = tokens.next();
        if (low.kind != Token::hex) break;
        Token high = tokens.next();
        if (high.kind != Token::hex) break;
        const bool usable = low.value.size() <= 4 && high.value.size() == low.value.size();
        const std::uint32_t first = big_endian(low.value), last = big_endian(high.value);
        Token target = tokens.next();
        if (target.kind == Token::hex) {
          if (usable && first <= last) {
            for (std::uint32_t code = first; code <= last && map.texts_.size() < MAX_MAPPINGS; ++code) {
              // For example <0010> <0012> <0041> maps 0x10, 0x11 and 0x12 to A, B and C.
              add(code, shifted_target(target.value, code - first));
              // Incrementing the largest code would wrap to 0, which is still not above last, and
              // the loop would go on to map codes outside the range.
              if (code == 0xFFFFFFFFu) break;
            }
          }
        } else if (target.kind == Token::array_open) {
          std::uint32_t code = first;
          for (Token item = tokens.next(); item.kind == Token::hex; item = tokens.next()) {
            // Surplus items are read but not stored, so the next range starts at the right token.
            if (usable && code <= last) add(code, utf16be_to_utf8(item.value));
            ++code;
          }
        } else {
          break;
        }
      }
    }
  }
  return map;
}

// Finds the code at the front of bytes, trying shorter lengths first. With ranges 00 to 80 and
// 8140 to FEFE, the bytes 83 41 match nothing as one byte and then match as two, giving 0x8341
// with length 2. The length never exceeds the bytes available.
detail::ToUnicode::Code detail::ToUnicode::next_code(std::string_view bytes, int default_length) const {
  if (code_space_.empty()) {
    const auto length = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(default_length), bytes.size()));
    return {big_endian(bytes.substr(0, static_cast<std::size_t>(length))), length};
  }
  int shortest = 4;
  for (int length = 1; length <= 4 && static_cast<std::size_t>(length) <= bytes.size(); ++length) {
    const std::uint32_t value = big_endian(bytes.substr(0, static_cast<std::size_t>(length)));
    for (const Range& range : code_space_) {
      if (range.length == length && value >= range.low && value <= range.high) return {value, length};
    }
  }
  for (const Range& range : code_space_) shortest = std::min(shortest, range.length);
  // Bytes in no range: as many as the shortest range takes, so the rest of
  // the string stays in step.
  const auto length = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(shortest), bytes.size()));
  return {big_endian(bytes.substr(0, static_cast<std::size_t>(length))), length};
}

// The pointer refers into the map and is valid while the map exists unchanged; null means the code
// has no mapping, which differs from a mapping to empty text.
const std::string* detail::ToUnicode::text(std::uint32_t code) const {
  auto found = texts_.find(code);
  return found == texts_.end() ? nullptr : &found->second;
}

// Differences take precedence over the base encoding, even when the glyph name is unknown and
// gives empty text. Codes from 0x80 up have text only under /WinAnsiEncoding, and control codes
// have none.
std::string detail::simple_font_text(unsigned char code, std::string_view base_encoding,
                                     const std::map<int, std::string>& differences) {
  auto named = differences.find(code);
  if (named != differences.end()) return glyph_name_text(named->second);
  std::string out;
  const bool win_ansi = base_encoding == "/WinAnsiEncoding";
  if (code >= 0x20 && code < 0x7F) {
    if (!win_ansi && base_encoding != "/MacRomanEncoding" && (code == 0x27 || code == 0x60)) {
      append_utf8(out, code == 0x27 ? 0x2019 : 0x2018);  // the standard encoding's curly quotes
    } else {
      out += static_cast<char>(code);
    }
  } else if (win_ansi && code >= 0x80 && code < 0xA0) {
    // The table's zeros mark codes without a character, and those add nothing.
    if (const std::uint16_t cp = WIN_ANSI_HIGH[code - 0x80]) append_utf8(out, cp);
  } else if (win_ansi && code >= 0xA0) {
    // From 0xA0 up, Windows-1252 and Unicode use the same numbers.
    append_utf8(out, code);
  }
  return out;
}

// ---------------------------------------------------------------- public ----

std::string first_page_text(std::string_view pdf) {
  // Throws only if the document cannot be opened or its page reached; damage inside the content
  // stream gives the text read so far.
  std::string text;
  with_first_page(pdf, [&text](QPDF&, QPDFPageObjectHelper& page) {
    PageText reader;
    // getAttribute also finds resources inherited from a parent node of the page tree; false asks
    // for no private copy, as they are only read.
    QPDFObjectHandle resources = page.getAttribute("/Resources", false);
    QPDFObjectHandle contents = page.getObjectHandle().getKey("/Contents");
    if (contents.isStream() || contents.isArray()) reader.run(contents, resources, 0);
    text = reader.take();
  });
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.pop_back();
  return text;
}

// Lists fonts the page's own resources offer, whether or not its text uses them; fonts named only
// in a form's resources are not included.
std::set<std::string> first_page_fonts(std::string_view pdf) {
  std::set<std::string> found;
  with_first_page(pdf, [&found](QPDF&, QPDFPageObjectHelper& page) {
    // getKey follows indirect references, so the resource and font
    // dictionaries may be stored either way.
    QPDFObjectHandle resources = page.getAttribute("/Resources", false);
    QPDFObjectHandle fonts = resources.isDictionary() ? resources.getKey("/Font") : QPDFObjectHandle::newNull();
    if (!fonts.isDictionary()) return;
    for (auto [key, font] : fonts.ditems()) {
      if (!font.isDictionary()) continue;
      QPDFObjectHandle base = font.getKey("/BaseFont");
      // Names keep their leading slash and any subset prefix, and the set merges fonts that share
      // a name. Fonts without a /BaseFont name are left out.
      if (base.isName()) found.insert(base.getName());
    }
  });
  return found;
}

}  // namespace pdf_text
