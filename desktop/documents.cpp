#include "desktop/documents.hpp"

#include <array>
#include <cctype>
#include <exception>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/logging.hpp"
#include "base/path_text.hpp"
#include "base/printable.hpp"
#include "base/utf8.hpp"
#include "data/paths.hpp"
#include "desktop/browser.hpp"
#include "desktop/documents_internal.hpp"

namespace desktop {

namespace fs = std::filesystem;

namespace {

base::Logger& log() { return base::get_logger("orlavex.window"); }

// Numbered names are tried this far; a folder holding that many copies of
// one document is not worth searching further.
constexpr int MAX_COPY_NUMBER = 999;

// Windows' device names: a file called so, with any extension, is the
// device. The superscript digits count as digits there.
bool is_device_name(std::string_view stem) {
  std::string upper;
  for (char c : stem) upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  static const std::array<std::string_view, 4> plain = {"CON", "PRN", "AUX", "NUL"};
  for (std::string_view device : plain) {
    if (upper == device) return true;
  }
  for (std::string_view prefix : {std::string_view("COM"), std::string_view("LPT")}) {
    if (upper.size() < 4 || upper.compare(0, 3, prefix) != 0) continue;
    const std::string_view number = std::string_view(upper).substr(3);
    if (number.size() == 1 && number[0] >= '1' && number[0] <= '9') return true;
    if (number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3") return true;
  }
  return false;
}

nlohmann::json json_reply(std::string_view action, bool ok) {
  nlohmann::json reply;
  reply["call"] = "document_pdf";
  // The page's own action, echoed only when it is text the JSON can carry.
  reply["action"] = base::is_valid_utf8(action) ? std::string(action) : std::string();
  reply["ok"] = ok;
  return reply;
}

std::string refusal(std::string_view action, const std::string& message) {
  nlohmann::json reply = json_reply(action, false);
  reply["message"] = message;
  return reply.dump();
}

std::string success(std::string_view action, const fs::path& file) {
  nlohmann::json reply = json_reply(action, true);
  reply["file"] = base::utf8_text(file.filename());
  reply["folder"] = base::utf8_text(file.parent_path());
  return reply.dump();
}

std::string unquote_shell_value(std::string_view text) {
  std::string value;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    value.push_back(text[i]);
  }
  return value;
}

}  // namespace

std::optional<std::string> document_name_problem(std::string_view name) {
  if (!base::is_valid_utf8(name)) return "Belge adı geçerli bir metin değil.";
  if (base::trim_space(name).empty()) return "Belge adı boş olamaz.";
  if (base::characters_of(name).size() > DOCUMENT_NAME_MAX) {
    return "Belge adı en çok " + std::to_string(DOCUMENT_NAME_MAX) + " karakter olabilir.";
  }
  for (unsigned char c : name) {
    if (c == '/' || c == '\\') return "Belge adında / ya da \\ bulunamaz.";
  }
  if (name.find("..") != std::string_view::npos) return "Belge adında \"..\" bulunamaz.";
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) return "Belge adında denetim karakteri bulunamaz.";
    if (std::string_view("<>:\"|?*").find(static_cast<char>(c)) != std::string_view::npos) {
      return "Belge adında şu karakterler bulunamaz: < > : \" | ? *";
    }
  }
  // "CON", "con.txt" and "NUL " all name the device on Windows.
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  if (is_device_name(stem)) {
    return "\"" + std::string(stem) + "\" Windows'ta bir aygıtın adı; belge bu adla kaydedilemez.";
  }
  return std::nullopt;
}

fs::path create_document_file(const fs::path& folder, std::string_view name) {
  if (auto problem = document_name_problem(name)) throw DocumentError(*problem);
  for (int number = 1; number <= MAX_COPY_NUMBER; ++number) {
    std::string file_name(name);
    if (number > 1) file_name += " (" + std::to_string(number) + ")";
    file_name += ".pdf";
    const fs::path file = folder / base::path_from_utf8(file_name);
    // The checked name has no separator; this holds the rule on its own.
    if (file.parent_path() != folder) throw DocumentError("Belge adı geçersiz.");
    try {
      if (detail::create_new_file(file)) return file;
    } catch (const std::system_error&) {
      std::throw_with_nested(DocumentError("Belge dosyası oluşturulamadı: " + base::utf8_text(file)));
    }
  }
  throw DocumentError("Bu adla kaydedilmiş çok fazla belge var; eski kopyaları silin ya da taşıyın.");
}

fs::path detail::xdg_documents_folder(const base::Environ* env) {
  if (auto value = base::env_get_nonempty(env, "XDG_DOCUMENTS_DIR")) {
    const fs::path folder = base::path_from_utf8(*value);
    if (folder.is_absolute()) return folder;
  }
  fs::path home;
  try {
    home = data::home_dir(env);
  } catch (const std::runtime_error&) {
    throw DocumentError("Belgeler klasörü bulunamadı: kullanıcının ev klasörü bilinmiyor.");
  }
  fs::path config = home / ".config";
  if (auto value = base::env_get_nonempty(env, "XDG_CONFIG_HOME")) {
    const fs::path chosen = base::path_from_utf8(*value);
    if (chosen.is_absolute()) config = chosen;
  }
  std::ifstream in(config / "user-dirs.dirs", std::ios::binary);
  if (in) {
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (auto folder = user_dirs_documents(text, home)) return *folder;
  }
  return home / "Documents";
}

std::optional<fs::path> detail::user_dirs_documents(std::string_view text, const fs::path& home) {
  std::optional<fs::path> found;
  std::istringstream lines{std::string(text)};
  std::string line;
  while (std::getline(lines, line)) {
    std::string_view rest = base::trim_space(line);
    constexpr std::string_view key = "XDG_DOCUMENTS_DIR=";
    if (rest.substr(0, key.size()) != key) continue;
    rest.remove_prefix(key.size());
    if (rest.size() < 2 || rest.front() != '"' || rest.back() != '"') continue;
    const std::string value = unquote_shell_value(rest.substr(1, rest.size() - 2));
    constexpr std::string_view home_prefix = "$HOME";
    // The last line wins, as when the shell reads the file.
    if (value.compare(0, home_prefix.size(), home_prefix) == 0 &&
        (value.size() == home_prefix.size() || value[home_prefix.size()] == '/')) {
      const std::string below = value.substr(home_prefix.size());
      found = below.size() <= 1 ? home : home / base::path_from_utf8(below.substr(1));
    } else if (!value.empty() && value.front() == '/') {
      found = base::path_from_utf8(value);
    }
  }
  return found;
}

DocumentDesk::DocumentDesk(FolderFinder documents, Opener opener)
    : documents_(documents ? std::move(documents) : FolderFinder([] { return documents_folder(); })),
      opener_(opener ? std::move(opener) : Opener([](const fs::path& file) { open_with_default_program(file); })) {}

DocumentDesk::Answer DocumentDesk::request(std::string_view action, std::string_view name) {
  try {
    if (action == "print") {
      if (printing_) return {refusal(action, "Bir belge şu anda kaydediliyor; bitince yeniden deneyin."), {}};
      if (auto problem = document_name_problem(name)) return {refusal(action, *problem), {}};
      const fs::path folder = documents_() / DOCUMENTS_SUBFOLDER;
      std::error_code ec;
      fs::create_directories(folder, ec);
      if (ec || !fs::is_directory(folder)) {
        log().warning("Belgeler klasörü oluşturulamadı: %s", ec ? ec.message() : std::string("klasör değil"));
        return {refusal(action, "Belge klasörü oluşturulamadı: " + base::utf8_text(folder)), {}};
      }
      printing_ = create_document_file(folder, name);
      return {{}, printing_};
    }
    if (action == "open") {
      if (!base::is_valid_utf8(name)) return {refusal(action, "Açılacak belge bu oturumda kaydedilmemiş."), {}};
      for (const fs::path& file : saved_) {
        if (base::utf8_text(file.filename()) != name) continue;
        std::error_code ec;
        if (!fs::is_regular_file(file, ec)) {
          return {refusal(action, "Belge bulunamadı; silinmiş ya da taşınmış olabilir."), {}};
        }
        opener_(file);
        return {success(action, file), {}};
      }
      return {refusal(action, "Açılacak belge bu oturumda kaydedilmemiş."), {}};
    }
    return {refusal(action, "Bilinmeyen belge işlemi."), {}};
  } catch (const DocumentError& error) {
    log().warning_with(std::current_exception(), "Belge işlemi yapılamadı.");
    return {refusal(action, error.what()), {}};
  } catch (...) {
    log().warning_with(std::current_exception(), "Belge işlemi yapılamadı.");
    return {refusal(action, action == "open" ? "Belge açılamadı." : "Belge kaydedilemedi."), {}};
  }
}

std::string DocumentDesk::printed(const fs::path& file, bool ok) {
  try {
    if (!printing_ || *printing_ != file) {
      return refusal("print", "Belge kaydedilemedi.");
    }
    printing_.reset();
    std::error_code ec;
    if (ok && fs::is_regular_file(file, ec) && fs::file_size(file, ec) > 0 && !ec) {
      saved_.insert(file);
      log().info("Belge PDF olarak kaydedildi.");
      return success("print", file);
    }
    // The reserved file stays empty when printing failed; it is of no use.
    fs::remove(file, ec);
    log().warning("Belge PDF olarak yazdırılamadı.");
    return refusal("print", "Belge PDF olarak kaydedilemedi.");
  } catch (...) {
    return refusal("print", "Belge kaydedilemedi.");
  }
}

}  // namespace desktop
