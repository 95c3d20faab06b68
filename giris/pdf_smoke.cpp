#include "giris/pdf_smoke.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "desktop/durable_file.hpp"
#include "desktop/environ.hpp"
#include "desktop/paths.hpp"
#include "desktop/plugin_library.hpp"
#include "desktop/text_file.hpp"
#include "giris/giris.hpp"
#include "giris/smoke_tests.hpp"
#include "plugins/pdf/orlavex_pdf.h"
#include "rthook/rthook_ox.hpp"
#include "desktop/path_text.hpp"

namespace giris {

namespace fs = std::filesystem;

namespace {

using desktop::path_from_utf8;
using desktop::utf8_text;

// One decoded character: its code point and its bytes, or a lone byte that
// is not UTF-8 (code point -1).
struct Char {
  long code;
  std::string_view bytes;
};

// Decodes the UTF-8 character at `i`; never reads past the end.
Char next_char(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  std::size_t length = 0;
  long code = 0;
  if (lead < 0x80) return {lead, text.substr(i, 1)};
  if (lead >= 0xC2 && lead <= 0xDF) length = 2, code = lead & 0x1F;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3, code = lead & 0x0F;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4, code = lead & 0x07;
  else return {-1, text.substr(i, 1)};
  if (text.size() - i < length) return {-1, text.substr(i, 1)};
  for (std::size_t k = 1; k < length; ++k) {
    const auto c = static_cast<unsigned char>(text[i + k]);
    if ((c & 0xC0) != 0x80) return {-1, text.substr(i, 1)};
    code = (code << 6) | (c & 0x3F);
  }
  const long minimum = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {-1, text.substr(i, 1)};
  return {code, text.substr(i, length)};
}

// Characters a reader cannot see or that would break the line: controls,
// separators other than the plain space, format characters, surrogates and
// private-use characters.
bool invisible(long c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD) return true;
  if ((c >= 0x600 && c <= 0x605) || c == 0x61C || c == 0x6DD || c == 0x70F || c == 0x180E) return true;
  if (c == 0x1680 || (c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F)) return true;
  if ((c >= 0x205F && c <= 0x206F) || c == 0x3000 || c == 0xFEFF) return true;
  if ((c >= 0xD800 && c <= 0xF8FF) || (c >= 0xFFF9 && c <= 0xFFFB) || c == 0xFFFE || c == 0xFFFF) return true;
  if (c == 0xE0001 || (c >= 0xE0020 && c <= 0xE007F) || c >= 0xF0000) return true;
  return false;
}

std::string hex_escape(long code) {
  char buffer[16];
  if (code <= 0xFF) std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned>(code));
  else if (code <= 0xFFFF) std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(code));
  else std::snprintf(buffer, sizeof buffer, "\\U%08x", static_cast<unsigned>(code));
  return buffer;
}

std::string take_chars(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t taken = 0; i < text.size() && taken < count; ++taken) i += next_char(text, i).bytes.size();
  return std::string(text.substr(0, i));
}

std::string true_false(bool value) { return value ? "True" : "False"; }

// A whole file, or why it could not be read. Read through istream::read:
// a read that fails part-way then sets the stream's bad state, whereas the
// stream buffer itself (as under istreambuf_iterator) throws an exception.
struct WholeFile {
  std::string bytes;
  std::error_code error;
};

WholeFile read_whole_file(const fs::path& path) {
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return {{}, std::error_code(errno ? errno : EIO, std::generic_category())};
  WholeFile file;
  char chunk[16384];
  do {
    errno = 0;
    in.read(chunk, sizeof chunk);
    file.bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
  } while (in);
  if (in.bad()) return {{}, std::error_code(errno ? errno : EIO, std::generic_category())};
  return file;
}

// Removes what a failed run left at `path`; a folder there is not ours.
void remove_partial(const fs::path& path) {
  std::error_code ec;
  if (fs::is_regular_file(fs::symlink_status(path, ec))) fs::remove(path, ec);
}

// Frees a buffer the plugin filled, however the call ends.
struct PluginBuffer {
  OrlavexPdfBuffer value{nullptr, 0};
  orlavex_pdf_free_fn release;
  explicit PluginBuffer(orlavex_pdf_free_fn free_fn) : release(free_fn) {}
  ~PluginBuffer() { release(&value); }
  PluginBuffer(const PluginBuffer&) = delete;
  PluginBuffer& operator=(const PluginBuffer&) = delete;
  std::string text() const { return value.data ? std::string(value.data, value.size) : std::string(); }
};

struct PluginFunctions {
  orlavex_pdf_render_html_fn render;
  orlavex_pdf_first_page_text_fn text;
  orlavex_pdf_first_page_fonts_fn fonts;
  orlavex_pdf_free_fn release;
};

template <typename Fn>
Fn symbol(const desktop::PluginHandle& plugin, const char* name) {
  return reinterpret_cast<Fn>(desktop::plugin_symbol(plugin, name));
}

const PluginFunctions& plugin_functions() {
  static const PluginFunctions functions = [] {
    const desktop::PluginHandle plugin = desktop::load_plugin(PDF_PLUGIN_NAME, rthook_ox::ENV_RENDERER_DLL);
    const int version = symbol<orlavex_pdf_abi_version_fn>(plugin, "orlavex_pdf_abi_version")();
    if (version != ORLAVEX_PDF_ABI_VERSION) {
      throw desktop::PluginLoadError("'" + std::string(PDF_PLUGIN_NAME) + "' eklentisi programla aynı sürümden "
                                     "değil: " + utf8_text(plugin.file) + ". Programı yeniden kurun.");
    }
    return PluginFunctions{
        symbol<orlavex_pdf_render_html_fn>(plugin, "orlavex_pdf_render_html"),
        symbol<orlavex_pdf_first_page_text_fn>(plugin, "orlavex_pdf_first_page_text"),
        symbol<orlavex_pdf_first_page_fonts_fn>(plugin, "orlavex_pdf_first_page_fonts"),
        symbol<orlavex_pdf_free_fn>(plugin, "orlavex_pdf_free"),
    };
  }();
  return functions;
}

template <typename Call>
std::string call_plugin(const PluginFunctions& f, Call&& call) {
  PluginBuffer result(f.release);
  PluginBuffer error(f.release);
  if (call(&result.value, &error.value) != 0) {
    const std::string reason = error.text();
    throw PdfEngineError(reason.empty() ? "PDF eklentisi bir hata bildirdi." : reason);
  }
  return result.text();
}

}  // namespace

std::string _smoke_document() {
  std::string html(_SMOKE_HTML);
  const std::string marker = "{sample}";
  html.replace(html.find(marker), marker.size(), TURKISH_SAMPLE);
  return html;
}

PdfEngine load_pdf_engine() {
  const PluginFunctions& f = plugin_functions();
  PdfEngine engine;
  engine.render = [&f](const std::string& html, const fs::path& target) {
    const std::string path = utf8_text(target);
    call_plugin(f, [&](OrlavexPdfBuffer*, OrlavexPdfBuffer* error) {
      return f.render(html.data(), html.size(), path.c_str(), error);
    });
  };
  engine.first_page_text = [&f](const fs::path& pdf) {
    const std::string path = utf8_text(pdf);
    return call_plugin(f, [&](OrlavexPdfBuffer* out, OrlavexPdfBuffer* error) {
      return f.text(path.c_str(), out, error);
    });
  };
  engine.first_page_fonts = [&f](const fs::path& pdf) {
    const std::string path = utf8_text(pdf);
    const std::string joined = call_plugin(f, [&](OrlavexPdfBuffer* out, OrlavexPdfBuffer* error) {
      return f.fonts(path.c_str(), out, error);
    });
    std::set<std::string> names;
    for (std::size_t start = 0; start < joined.size();) {
      const std::size_t end = joined.find('\0', start);
      names.insert(joined.substr(start, end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return names;
  };
  return engine;
}

std::string _printable(std::string_view text) {
  const bool has_single = text.find('\'') != std::string_view::npos;
  const bool has_double = text.find('"') != std::string_view::npos;
  const char quote = (has_single && !has_double) ? '"' : '\'';
  std::string out(1, quote);
  for (std::size_t i = 0; i < text.size();) {
    const Char c = next_char(text, i);
    i += c.bytes.size();
    if (c.code < 0) {
      out += hex_escape(static_cast<unsigned char>(c.bytes[0]));
    } else if (c.code == '\\' || c.code == quote) {
      out += '\\';
      out += static_cast<char>(c.code);
    } else if (c.code == '\n') {
      out += "\\n";
    } else if (c.code == '\r') {
      out += "\\r";
    } else if (c.code == '\t') {
      out += "\\t";
    } else if (invisible(c.code)) {
      out += hex_escape(c.code);
    } else {
      out += c.bytes;
    }
  }
  out += quote;
  return out;
}

std::string _list_form(const std::set<std::string>& names) {
  // std::set orders bytes as unsigned values, which for UTF-8 is code point order.
  std::string out = "[";
  for (const std::string& name : names) {
    if (out.size() > 1) out += ", ";
    out += _printable(name);
  }
  return out + "]";
}

fs::path _smoke_target(const std::vector<std::string>& args) {
  auto flag = std::find(args.begin(), args.end(), PDF_SMOKE_FLAG);
  if (flag != args.end() && std::next(flag) != args.end()) {
    const std::string& next = *std::next(flag);
    // An empty argument names no file; it would resolve to the working folder.
    if (!next.empty() && next.front() != '-') return path_from_utf8(next);
  }
  return fs::temp_directory_path() / _DEFAULT_TARGET_NAME;
}

std::string _pdf_text(const fs::path& pdf_path, const PdfEngine& engine) {
  return engine.first_page_text(pdf_path);
}

std::set<std::string> _pdf_fonts(const fs::path& pdf_path, const PdfEngine& engine) {
  return engine.first_page_fonts(pdf_path);
}

void _fontconfig_teshisi(const fs::path& resource_root_arg) {
  for (const char* name : {"FONTCONFIG_FILE", "FONTCONFIG_PATH", "OX_RTHOOK_UYARI"}) {
    _write(std::string("  ") + name + "=" + desktop::env_get(nullptr, name).value_or("<yok>"));
  }
  if (auto conf_text = desktop::env_get_nonempty(nullptr, "FONTCONFIG_FILE")) {
    const fs::path conf = path_from_utf8(*conf_text);
    std::error_code ec;
    const bool is_file = fs::is_regular_file(conf, ec);
    _write("  fonts.conf var mı: " + true_false(is_file));
    if (is_file) {
      _write("  fonts.conf içeriği (ilk 400 karakter):");
      const WholeFile file = read_whole_file(conf);
      if (file.error) {
        _write("  fonts.conf okunamadı: " + file.error.message() + ": " + utf8_text(conf));
      } else {
        const std::string& bytes = file.bytes;
        if (auto problem = rthook_ox::_utf8_problem(bytes)) {
          throw TextDecodeError("fonts.conf UTF-8 metni değil (" + *problem + "): " + utf8_text(conf));
        }
        std::string excerpt = take_chars(desktop::to_lf(bytes), _CONF_EXCERPT_CHARS);
        std::string indented = "    ";
        for (char c : excerpt) {
          indented += c;
          if (c == '\n') indented += "    ";
        }
        _write(indented);
      }
    }
  }
  const fs::path root = resource_root_arg.empty() ? desktop::resource_root() : resource_root_arg;
  const fs::path fonts = root / "fonts";
  std::error_code ec;
  const bool exists = fs::exists(fonts, ec);
  _write("  gömülü font dizini: " + utf8_text(fonts) + " (var mı: " + true_false(exists) + ")");
  if (exists && fs::is_directory(fonts, ec)) {
    std::set<std::string> entries;
    for (const auto& entry : fs::directory_iterator(fonts)) entries.insert(utf8_text(entry.path().filename()));
    _write("  içindekiler: " + _list_form(entries));
  }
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
    engine.render(_smoke_document(), partial);
  } catch (...) {
    remove_partial(partial);
    throw;
  }
  std::error_code ec;
  const bool produced = fs::is_regular_file(partial, ec) && fs::file_size(partial, ec) > 0 && !ec;
  if (!produced) {
    remove_partial(partial);
    _write("HATA: PDF üretilemedi (" + utf8_text(target) + ").");
    return EXIT_PDF_SMOKE_FAILED;
  }
  try {
    desktop::replace_file_synced(partial, target);
  } catch (...) {
    remove_partial(partial);
    throw;
  }

  const std::string text = _pdf_text(target, engine);
  const std::string_view sample = TURKISH_SAMPLE;
  std::string missing;
  for (std::size_t i = 0; i < sample.size();) {
    const std::string_view c = next_char(sample, i).bytes;
    i += c.size();
    if (c != " " && text.find(c) == std::string::npos) missing += c;
  }
  if (!missing.empty()) {
    _write("HATA: PDF metninde Türkçe karakterler bulunamadı: " + missing);
    _write("Okunan metin: " + _printable(text));
    return EXIT_PDF_SMOKE_FAILED;
  }

  const std::set<std::string> fonts = _pdf_fonts(target, engine);
  const bool dejavu = std::any_of(fonts.begin(), fonts.end(), [](const std::string& name) {
    return name.find(EXPECTED_FONT_FRAGMENT) != std::string::npos;
  });
  if (!dejavu) {
    _write("HATA: PDF gömülü DejaVu fontu ile dizilmemiş (bulunan fontlar: " + _list_form(fonts) +
           "). Fontconfig sistem fontuna düşmüş olabilir.");
    _fontconfig_teshisi();
    return EXIT_PDF_SMOKE_FAILED;
  }

  _write("PDF duman testi başarılı: " + utf8_text(target));
  _write("Fontlar: " + _list_form(fonts));
  return 0;
}

}  // namespace giris
