#include "tools/orlavex-yedek/command.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "base/path_text.hpp"
#include "base/printable.hpp"
#include "data/paths.hpp"
#include "tools/orlavex-yedek/messages.hpp"

namespace yedek {

namespace fs = std::filesystem;
namespace crypto = backend::shared::crypto;

using data::BackupInfo;
using data::InspectedBackup;
using data::OpenedBackup;
using data::PrecheckState;

namespace {

std::string size_text(std::uintmax_t size) {
  char text[32];
  if (size < 1024) {
    std::snprintf(text, sizeof text, "%ju B", size);
  } else {
    const double kib = static_cast<double>(size) / 1024.0;
    if (kib < 1024.0) {
      std::snprintf(text, sizeof text, "%.1f KB", kib);
    } else {
      std::snprintf(text, sizeof text, "%.1f MB", kib / 1024.0);
    }
  }
  std::string result = text;
  std::replace(result.begin(), result.end(), '.', ',');  // Turkish decimal comma
  return result;
}

// Pads to `width` characters (not bytes: the labels hold Turkish letters).
std::string padded(const std::string& text, std::size_t width) {
  const std::size_t characters = base::characters_of(text).size();
  return characters >= width ? text + " " : text + std::string(width - characters, ' ');
}

struct Command {
  std::string name;
  std::optional<std::string> backup;
  std::optional<std::string> data_dir;
};

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

Command parse(const std::vector<std::string>& args) {
  Command command;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--data-dir") {
      if (i + 1 >= args.size()) throw UsageError("'--data-dir' bir klasör bekliyor.");
      command.data_dir = args[++i];
    } else if (arg.starts_with("--data-dir=")) {
      command.data_dir = arg.substr(std::string_view("--data-dir=").size());
    } else if (arg == "-h" || arg == "--help" || arg == "--yardim") {
      command.name = "yardim";
      return command;
    } else if (arg.starts_with("--parola")) {
      // Anything on a command line is visible to every user of the machine.
      throw UsageError("Parola komut satırında verilemez; sorulduğunda girin ya da standart girdiden verin.");
    } else if (arg.starts_with("-") && arg.size() > 1) {
      throw UsageError("Bilinmeyen seçenek: " + arg);
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.empty()) throw UsageError("Bir komut verin.");
  command.name = positional.front();
  if (command.name == "liste" || command.name == "yardim") {
    if (positional.size() > 1) throw UsageError("'" + command.name + "' başka bir değer almaz.");
  } else if (command.name == "ac" || command.name == "geri-yukle") {
    if (positional.size() != 2) throw UsageError("'" + command.name + "' bir yedek adı bekliyor.");
    command.backup = positional[1];
  } else {
    throw UsageError("Bilinmeyen komut: " + command.name);
  }
  return command;
}

fs::path locate_backup(const std::string& given, const data::AppPaths& paths) {
  const fs::path as_given = fs::u8path(given);
  std::error_code ec;
  if (as_given.has_parent_path() || fs::is_regular_file(as_given, ec)) {
    if (fs::is_regular_file(as_given, ec)) return as_given;
  } else if (fs::is_regular_file(paths.backups / as_given, ec)) {
    return paths.backups / as_given;
  }
  throw ToolError("Yedek bulunamadı: " + given);
}

// The password, asked once and only when a backup is ready for it; wiped on
// every way out.
class Password {
 public:
  explicit Password(const PasswordSource& source) : source_(source) {}
  ~Password() {
    if (text_) crypto::cleanse(text_->data(), text_->size());
  }
  Password(const Password&) = delete;
  Password& operator=(const Password&) = delete;

  std::string_view get() {
    if (!text_) {
      std::optional<std::string> given = source_();
      if (!given || given->empty()) throw ToolError(MSG_NO_PASSWORD);
      text_ = std::move(given);
    }
    return *text_;
  }

 private:
  const PasswordSource& source_;
  std::optional<std::string> text_;
};

struct Chosen {
  InspectedBackup backup;
  OpenedBackup opened;
};

Chosen open_given(const fs::path& path, const fs::path& data_dir, Password& password) {
  InspectedBackup backup = data::inspect_backup(path, data_dir);
  OpenedBackup opened = data::open_with_key(backup, data::unlock_data_key(backup, password.get(), data_dir));
  return {std::move(backup), std::move(opened)};
}

// The newest backup that opens. A newer one that fails its precheck, its
// header or its content is named with the reason and the next is tried; a
// wrong password is no fault of the backup and ends the search.
Chosen open_newest(const data::AppPaths& paths, Password& password, std::ostream& err) {
  auto skipped = [&err](const fs::path& path, const char* reason) {
    err << PROGRAM_NAME << ": " << file_name_text(path) << " atlandı: " << reason << "\n";
  };
  // The data key of the last backup unlocked: the backups of one
  // installation share it, and each derivation from the password is slow.
  std::optional<std::pair<backend::shared::security::PublicKeyBytes, crypto::SecretBytes>> unlocked;
  for (const BackupInfo& info : data::list_backups(paths.backups, paths.data)) {
    // Another installation's backup opens with its own password (a new
    // computer, where a password was set before the old backups came along).
    if (info.state != PrecheckState::Passed && info.state != PrecheckState::Foreign) {
      skipped(info.path, info.problem.c_str());
      continue;
    }
    std::optional<InspectedBackup> backup;
    try {
      backup = data::inspect_backup(info.path, paths.data);
    } catch (const ToolError& error) {
      skipped(info.path, error.what());
      continue;
    }
    if (!unlocked || unlocked->first != backup->record.backup_public_key) {
      unlocked.reset();
      unlocked.emplace(backup->record.backup_public_key, data::unlock_data_key(*backup, password.get(), paths.data));
    }
    try {
      OpenedBackup opened = data::open_with_key(*backup, unlocked->second);
      return {std::move(*backup), std::move(opened)};
    } catch (const ToolError& error) {
      skipped(info.path, error.what());
    }
  }
  throw ToolError("Yedek klasöründe açılabilecek yedek yok: " + base::utf8_text(paths.backups));
}

void print_list(const data::AppPaths& paths, std::ostream& out) {
  out << "Yedek klasörü: " << base::utf8_text(paths.backups) << "\n";
  const std::vector<BackupInfo> backups = data::list_backups(paths.backups, paths.data);
  if (backups.empty()) {
    out << "Yedek yok.\n";
    return;
  }
  // Within the 79 columns an 80-column console shows without wrapping. The
  // date is left to the name, which carries it: a name that still does not
  // fit goes on a line of its own below its row.
  constexpr std::size_t columns = 79;
  // The kind column fits the longest kind, "parola değişikliği öncesi".
  constexpr std::size_t kind_width = 26;
  constexpr std::size_t name_at = kind_width + 10 + 15;
  out << padded("TÜR", kind_width) << padded("BOYUT", 10) << padded("ÖN DENETİM", 15) << "DOSYA\n";
  for (const BackupInfo& info : backups) {
    const char* state = "bozuk";
    switch (info.state) {
      case PrecheckState::Passed: state = "geçti"; break;
      case PrecheckState::Truncated: state = "kesik"; break;
      case PrecheckState::Foreign: state = "başka kurulum"; break;
      case PrecheckState::Damaged: break;
    }
    const std::string row = padded(data::kind_label(info.kind), kind_width) + padded(size_text(info.size), 10) + padded(state, 15);
    const std::string name = file_name_text(info.path);
    if (name_at + base::characters_of(name).size() <= columns) {
      out << row << name << "\n";
    } else {
      std::string shown = row;
      shown.erase(shown.find_last_not_of(' ') + 1);
      out << shown << "\n    " << name << "\n";
    }
  }
  // "geçti" is not "sound": the content is sealed and only the password opens it.
  out << "Ön denetim parolasız yapılır ve yalnızca başlığı ve dosya boyunu okur; içeriği\n"
         "'orlavex-yedek ac' parolayla açıp denetler.\n";
}

}  // namespace

std::string usage() {
  return "Kullanım: orlavex-yedek <komut> [seçenekler]\n"
         "\n"
         "Orlavex'in şifreli yedeklerini listeler ve uygulama parolasıyla geri yükler.\n"
         "\n"
         "Komutlar:\n"
         "  liste              Yedekleri, en yeni en üstte, türü, boyutu, ön denetimin\n"
         "                     sonucu ve tarihli adıyla listeler. Ön denetim parola\n"
         "                     sormaz; yalnızca başlığı ve dosya boyunu denetler.\n"
         "  ac YEDEK           Yedeği parolayla açar, denetler ve veri klasörüne\n"
         "                     'geri-yuklenen-<yedek adı>.sqlite3' adıyla yazar.\n"
         "                     'db.sqlite3' dosyasına dokunmaz.\n"
         "  geri-yukle YEDEK   Yedeği parolayla açar, denetler ve 'db.sqlite3' yerine\n"
         "                     koyar. Orlavex açıkken çalışmaz. Eski dosya\n"
         "                     'db-onceki-<tarih-saat>.sqlite3' adıyla saklanır.\n"
         "  yardim             Bu yardımı gösterir.\n"
         "\n"
         "YEDEK: yedek klasöründeki bir dosyanın adı, bir dosya yolu ya da parolayla\n"
         "açılan en yeni yedek için 'en-yeni'. Açılamayan daha yeni yedekler, adları ve\n"
         "nedenleriyle bildirilip atlanır.\n"
         "\n"
         "Seçenekler:\n"
         "  --data-dir KLASÖR  Orlavex'in '--data-dir' ile kullandığı klasör. Verilmezse\n"
         "                     programın olağan klasörü kullanılır.\n"
         "\n"
         "Parola, terminalde ekranda görünmeden sorulur; terminal yoksa standart\n"
         "girdinin ilk satırından okunur. Parola komut satırında verilemez.\n";
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const PasswordSource& password,
        const base::Environ* env) {
  Command command;
  try {
    command = parse(args);
  } catch (const UsageError& error) {
    err << PROGRAM_NAME << ": " << error.what() << " Yardım için: orlavex-yedek yardim\n";
    return 2;
  }
  if (command.name == "yardim") {
    out << usage();
    return 0;
  }
  try {
    base::Environ own = env ? *env : base::process_environ();
    // The same rule as the launcher's "--data-dir": the folder becomes OX_APP_HOME.
    if (command.data_dir) own[data::ENV_APP_HOME] = *command.data_dir;
    const data::AppPaths paths = data::resolve_app_paths(&own);

    if (command.name == "liste") {
      print_list(paths, out);
      return 0;
    }
    Password asked(password);
    const Chosen chosen = *command.backup == NEWEST
                              ? open_newest(paths, asked, err)
                              : open_given(locate_backup(*command.backup, paths), paths.data, asked);
    const fs::path& backup_path = chosen.backup.path;
    const OpenedBackup& opened = chosen.opened;

    if (command.name == "ac") {
      const fs::path written = data::write_beside(paths.data, backup_path, opened.image);
      out << "Yedek açıldı ve denetlendi: " << file_name_text(backup_path) << "\n"
          << "Yazılan dosya: " << base::utf8_text(written) << "\n";
      return 0;
    }
    bool security_changed = false;
    const std::optional<fs::path> kept =
        data::replace_database(paths, chosen.backup, opened, std::time(nullptr), {}, &security_changed);
    out << "Veri dosyası geri yüklendi: " << file_name_text(backup_path) << "\n";
    if (kept) out << "Önceki veri dosyası saklandı: " << base::utf8_text(*kept) << "\n";
    if (security_changed) out << MSG_PASSWORD_NOW_THE_BACKUPS << "\n";
    return 0;
  } catch (const ToolError& error) {
    err << PROGRAM_NAME << ": " << error.what() << "\n";
  } catch (const fs::filesystem_error& error) {
    err << PROGRAM_NAME << ": Dosya işlemi başarısız (" << error.code().message() << "): " << base::utf8_text(error.path1())
        << "\n";
  } catch (const std::exception& error) {
    err << PROGRAM_NAME << ": Beklenmeyen hata: " << error.what() << "\n";
  }
  return 1;
}

}  // namespace yedek
