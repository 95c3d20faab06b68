/*
 * Prepares the process environment so that later code can find the resources shipped with the
 * program. setup() resolves the resource root once and hands it to independent steps, which
 * publish what they find through environment variables. The front-end step runs on every platform;
 * the renderer folders and the font configuration are handled on Windows only. The font step also
 * fills a template and writes the result to the cache folder before pointing fontconfig at it.
 * Failures end up as text in one shared warning variable instead of reaching the caller of
 * setup().
 */
#include "rthook/rthook_ox.hpp"

#include <cstdint>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "base/durable_file.hpp"
#include "base/environ.hpp"
#include "base/os_error.hpp"
#include "base/path_text.hpp"
#include "base/private_files.hpp"
#include "base/text_file.hpp"
#include "base/utf8.hpp"
#include "data/errors.hpp"
#include "data/paths.hpp"
#include "rthook/rthook_ox_internal.hpp"

namespace rthook_ox {

namespace fs = std::filesystem;

namespace {

constexpr const char* FONTS_CONF = "fonts.conf";
constexpr const char* WARNING_SEPARATOR = " | ";

// Builds the result in a separate string and resumes after each match, so inserted text is never
// searched again: "a&b" becomes "a&amp;b" without looping on the new ampersand. The search text
// must not be empty, or the position would never advance.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (std::size_t hit; (hit = text.find(from, start)) != std::string::npos; start = hit + from.size()) {
    out.append(text, start, hit - start);
    out.append(to);
  }
  out.append(text, start, std::string::npos);
  text.swap(out);
}

// The operating system's description of a file-system failure.
std::string describe(const fs::filesystem_error& error) {
  // The system's words, in the user's language on Windows.
  std::string text = base::system_error_text(error.code());
  if (!error.path1().empty()) text += ": " + detail::native(error.path1());
  return text;
}

// Through base's file functions, whose failures carry the system's own
// error code (GetLastError on Windows), so describe() can give its words.
std::string read_bytes(const fs::path& file) {
  const std::vector<std::uint8_t> bytes = base::read_file_bytes(file);
  return std::string(bytes.begin(), bytes.end());
}

void write_bytes(const fs::path& file, const std::string& bytes) {
  base::prepare_private_file(file);
  base::write_file_synced(file, bytes.data(), bytes.size());
}

}  // namespace

// Windows paths contain a colon after the drive letter, so lists there need the semicolon.
std::string_view native_list_separator() {
  return fs::path::preferred_separator == '\\' ? ";" : ":";
}

std::string_view native_line_end() { return base::platform_line_end(); }

std::string detail::native(const fs::path& path) { return base::utf8_text(path); }

// Produces a path that can stand as text inside the XML configuration: with a backslash as
// separator, C:\A&B becomes C:/A&amp;B. When the separator is already a slash, backslashes stay,
// because they are legal in file names there.
std::string detail::conf_path(const fs::path& path, char native_separator) {
  std::string text = detail::native(path);
  if (native_separator != '/') {
    for (char& c : text) {
      if (c == native_separator) c = '/';
    }
  }
  // The ampersand first, or the other entities would be escaped twice.
  replace_all(text, "&", "&amp;");
  replace_all(text, "<", "&lt;");
  replace_all(text, ">", "&gt;");
  return text;
}

std::optional<std::string> utf8_problem(std::string_view bytes) {
  const auto problem = base::find_utf8_problem(bytes);
  if (!problem) return std::nullopt;
  const std::string at = ", konum " + std::to_string(problem->position);
  switch (problem->fault) {
    case base::Utf8Fault::BadLead: return "geçersiz UTF-8 baytı" + at;
    case base::Utf8Fault::Cut: return "yarım kalmış UTF-8 dizisi" + at;
    // Leaves the switch for the general message below, which also covers a value outside the
    // listed cases.
    case base::Utf8Fault::BadSequence: break;
  }
  return "geçersiz UTF-8 dizisi" + at;
}

// Both folder arguments go in as they are, so the caller must have escaped them with conf_path().
// Text that is not UTF-8 throws std::invalid_argument, which setup_fontconfig() turns into a
// warning.
std::string detail::fill_template(std::string_view template_bytes, std::string_view font_dir,
                           std::string_view cache_dir, std::string_view line_end) {
  if (auto problem = utf8_problem(template_bytes)) {
    throw std::invalid_argument("şablon UTF-8 metni değil (" + *problem + ")");
  }
  std::string text = base::to_lf(template_bytes);
  replace_all(text, "@FONT_DIR@", font_dir);
  replace_all(text, "@CACHE_DIR@", cache_dir);
  return base::with_line_ends(text, line_end);
}

// Appends rather than overwrites, so earlier warnings survive: "A" followed by "B" leaves "A | B".
void detail::warn(const std::string& message) {
  const std::string current = base::env_get(nullptr, ENV_WARNING).value_or("");
  base::env_set(ENV_WARNING, current.empty() ? message : current + WARNING_SEPARATOR + message);
}

fs::path detail::bundle_root() { return data::resource_root(); }

fs::path detail::cache_root() {
  try {
    return data::resolve_app_paths(nullptr, base::current_platform()).cache;
  } catch (...) {
    // No home folder to derive the layout from; any writable place will do
    // for a cache that is rebuilt at every start.
  }
  // The first non-empty variable wins, LOCALAPPDATA before TEMP; with neither, the cache lands
  // under the current directory.
  std::string root = ".";
  for (const char* name : {"LOCALAPPDATA", "TEMP"}) {
    if (auto value = base::env_get_nonempty(nullptr, name)) {
      root = *value;
      break;
    }
  }
  return base::path_from_utf8(root) / "Orlavex" / "cache";
}

void announce_frontend_dir(const fs::path& root) {
  const fs::path dist = root / "frontend" / "dist";
  std::error_code ec;
  // The error_code overload does not throw; a failed query simply counts as no directory.
  if (fs::is_directory(dist, ec)) {
    if (!base::env_get(nullptr, ENV_FRONTEND_DIR)) base::env_set(ENV_FRONTEND_DIR, detail::native(dist));
    return;
  }
  detail::warn("Arayüz dosyaları bulunamadı: " + detail::native(dist));
}

// Joins the existing folders in order, root first: C:\app and its dll folder give
// "C:\app;C:\app\dll". A value already in the environment is kept, and finding no folder raises no
// warning.
void announce_renderer_dll_dirs(const fs::path& root, std::string_view list_separator) {
  std::string joined;
  for (const fs::path& candidate : {root, root / "dll"}) {
    std::error_code ec;
    if (!fs::is_directory(candidate, ec)) continue;
    if (!joined.empty()) joined += list_separator;
    joined += detail::native(candidate);
  }
  if (joined.empty() || base::env_get(nullptr, ENV_RENDERER_DLL)) return;
  base::env_set(ENV_RENDERER_DLL, joined);
}

std::optional<fs::path> setup_fontconfig(const fs::path& root, const fs::path& cache_root,
                                         std::string_view line_end) {
  const fs::path template_path = root / detail::FONTS_CONF_TEMPLATE;
  std::error_code ec;
  if (!fs::is_regular_file(template_path, ec)) {
    detail::warn("Font yapılandırma şablonu bulunamadı: " + detail::native(template_path));
    return std::nullopt;
  }
  const fs::path font_dir = root / "fonts";
  const fs::path cache_dir = cache_root / "fontconfig";
  const fs::path conf = cache_root / FONTS_CONF;
  try {
    // The configuration file goes into the parent of this folder, so the folders must be created
    // before the write.
    base::create_private_folders(cache_dir);
    const std::string text =
        detail::fill_template(read_bytes(template_path), detail::conf_path(font_dir), detail::conf_path(cache_dir), line_end);
    write_bytes(conf, text);
  } catch (const fs::filesystem_error& error) {
    detail::warn("Font yapılandırması yazılamadı: " + describe(error));
    return std::nullopt;
  } catch (const std::invalid_argument& error) {
    detail::warn("Font yapılandırması yazılamadı: " + std::string(error.what()));
    return std::nullopt;
  }
  // Reached only after a successful write, so fontconfig is never pointed at a file that failed to
  // be written. Unlike the other steps, this replaces values already set.
  base::env_set("FONTCONFIG_FILE", detail::native(conf));
  base::env_set("FONTCONFIG_PATH", detail::native(cache_root));
  return conf;
}

void setup() noexcept {
  // One failing step must not keep the others from running, and nothing may
  // stop the program: an unforeseen failure becomes a warning like the rest.
  auto guarded = [](auto&& step) {
    try {
      step();
    } catch (...) {
      // Building the warning can itself throw, and an exception leaving this noexcept function
      // would end the program.
      try {
        detail::warn("Paket ortamı hazırlanamadı: " + base::error_repr(std::current_exception()));
      } catch (...) {
      }
    }
  };
  fs::path root;
  guarded([&] { root = detail::bundle_root(); });
  guarded([&] { announce_frontend_dir(root); });
  if (!base::is_windows_platform(base::current_platform())) return;
  guarded([&] { announce_renderer_dll_dirs(root); });
  // cache_root() is called inside the lambda so that its failures are caught too. The returned
  // path is not needed here.
  guarded([&] { setup_fontconfig(root, detail::cache_root()); });
}

}  // namespace rthook_ox
