/*
 * Reports the font setup of the running process in three looks: the environment variables, the
 * configuration file that one of them names, and the bundled font folder. The file is read whole,
 * checked as UTF-8 and then cut to an excerpt. A file that cannot be read costs one line and the
 * folder is still reported, whereas text that is not UTF-8 throws before the folder lines are
 * written.
 */
#include "giris/fontconfig_diagnosis.hpp"

#include <cerrno>
#include <fstream>
#include <set>
#include <string>
#include <system_error>

#include "base/environ.hpp"
#include "base/path_text.hpp"
#include "base/printable.hpp"
#include "base/text_file.hpp"
#include "data/paths.hpp"
#include "giris/giris.hpp"
#include "rthook/rthook_ox.hpp"

namespace giris {

namespace fs = std::filesystem;

namespace {

using base::path_from_utf8;
using base::utf8_text;

// The first `count` characters of `text`.
std::string take_chars(std::string_view text, std::size_t count) {
  std::string taken;
  for (const std::string_view c : base::characters_of(text)) {
    // The test sees the count before the decrement, so 0 takes nothing; a text shorter than the
    // count comes back whole.
    if (count-- == 0) break;
    taken += c;
  }
  return taken;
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
  // A stream need not set errno, so a value left by an earlier call would be reported as the
  // cause; EIO stands in when nothing was set.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return {{}, std::error_code(errno ? errno : EIO, std::generic_category())};
  WholeFile file;
  char chunk[16384];
  do {
    errno = 0;
    in.read(chunk, sizeof chunk);
    // The last read normally comes up short and ends the loop, yet its bytes count: a file of
    // 20000 bytes arrives as 16384 and then 3616.
    file.bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
  } while (in);
  // Reaching the end also stops the loop; only the bad state is an error, and then the bytes read
  // so far are dropped.
  if (in.bad()) return {{}, std::error_code(errno ? errno : EIO, std::generic_category())};
  return file;
}

}  // namespace

void fontconfig_teshisi(const fs::path& resource_root_arg) {
  for (const char* name : {"FONTCONFIG_FILE", "FONTCONFIG_PATH", "OX_RTHOOK_UYARI"}) {
    write_line(std::string("  ") + name + "=" + base::env_get(nullptr, name).value_or("<yok>"));
  }
  if (auto conf_text = base::env_get_nonempty(nullptr, "FONTCONFIG_FILE")) {
    const fs::path conf = base::path_from_utf8(*conf_text);
    std::error_code ec;
    const bool is_file = fs::is_regular_file(conf, ec);
    write_line("  fonts.conf var mı: " + true_false(is_file));
    if (is_file) {
      write_line("  fonts.conf içeriği (ilk 400 karakter):");
      const WholeFile file = read_whole_file(conf);
      if (file.error) {
        write_line("  fonts.conf okunamadı: " + file.error.message() + ": " + base::utf8_text(conf));
      } else {
        const std::string& bytes = file.bytes;
        if (auto problem = rthook_ox::utf8_problem(bytes)) {
          throw TextDecodeError("fonts.conf UTF-8 metni değil (" + *problem + "): " + base::utf8_text(conf));
        }
        std::string excerpt = take_chars(base::to_lf(bytes), CONF_EXCERPT_CHARS);
        std::string indented = "    ";
        // The indent follows each line feed, so "a\nb" is shown as two lines that both start with
        // four spaces.
        for (char c : excerpt) {
          indented += c;
          if (c == '\n') indented += "    ";
        }
        write_line(indented);
      }
    }
  }
  const fs::path root = resource_root_arg.empty() ? data::resource_root() : resource_root_arg;
  const fs::path fonts = root / "fonts";
  std::error_code ec;
  const bool exists = fs::exists(fonts, ec);
  write_line("  gömülü font dizini: " + base::utf8_text(fonts) + " (var mı: " + true_false(exists) + ")");
  if (exists && fs::is_directory(fonts, ec)) {
    // Directory order is unspecified; the set sorts the names so that two reports can be compared.
    std::set<std::string> entries;
    for (const auto& entry : fs::directory_iterator(fonts)) entries.insert(base::utf8_text(entry.path().filename()));
    write_line("  içindekiler: " + base::printable_list(entries));
  }
}

}  // namespace giris
