#include "data/restore_journal.hpp"

#include <string_view>
#include <utility>
#include <system_error>

#include "backend/shared/security/security_store.hpp"
#include "backup_format/backup_crypto.hpp"
#include "base/durable_file.hpp"
#include "base/path_text.hpp"
#include "base/text_file.hpp"

namespace security = backend::shared::security;

namespace data {

namespace fs = std::filesystem;

namespace {

// The first line names the format; the second, the name the old files go to.
constexpr std::string_view JOURNAL_HEADER = "orlavex-geri-yukleme 1\n";
constexpr std::uintmax_t MAX_JOURNAL_BYTES = 64 * 1024;
// The third line when the security file and backup key are swapped too.
constexpr std::string_view SECURITY_LINE = "guvenlik";

fs::path with_suffix(const fs::path& path, std::string_view suffix) {
  fs::path result = path;
  result += base::path_from_utf8(suffix);
  return result;
}

bool exists_here(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) throw fs::filesystem_error("cannot look at file", path, ec);
  return fs::exists(status);
}

// A removal that a power cut undoes is harmless: the file is found again at
// the next start, and its removal is repeated.
void remove_file(const fs::path& path) {
  if (exists_here(path)) fs::remove(path);
}

struct Journal {
  fs::path aside;
  bool with_security = false;
};

// What the journal records, or no value for a journal that does not read as
// one (then nothing is moved: the files stay where they are).
std::optional<Journal> read_journal(const fs::path& db_path) {
  const std::optional<std::string> text = base::read_small_file(restore_journal_path(db_path), MAX_JOURNAL_BYTES);
  if (!text || !text->starts_with(JOURNAL_HEADER)) return std::nullopt;
  std::string name = text->substr(JOURNAL_HEADER.size());
  std::string rest;
  if (const std::size_t end = name.find('\n'); end != std::string::npos) {
    rest = name.substr(end + 1);
    name.resize(end);
  }
  const fs::path aside = base::path_from_utf8(name);
  // Only a bare name in the database's own folder.
  if (name.empty() || aside.has_parent_path() || name == "." || name == "..") {
    return std::nullopt;
  }
  return Journal{db_path.parent_path() / aside, rest.starts_with(SECURITY_LINE)};
}

// Puts one security swap back: the kept file over whatever took its name, or,
// where there was none, the new file removed.
void undo_swap(const SecuritySwap& swap) {
  const bool placed = !exists_here(swap.incoming);
  if (exists_here(swap.aside)) {
    base::replace_file_synced(swap.aside, swap.target);
  } else if (placed) {
    remove_file(swap.target);
  }
  remove_file(swap.incoming);
}

}  // namespace

fs::path restore_incoming_path(const fs::path& db_path) { return with_suffix(db_path, RESTORE_INCOMING_SUFFIX); }

fs::path restore_journal_path(const fs::path& db_path) { return with_suffix(db_path, RESTORE_JOURNAL_SUFFIX); }

std::vector<SecuritySwap> security_swaps(const fs::path& data_dir, const fs::path& aside) {
  // "db-onceki-<stamp>.sqlite3" -> "<stamp>"
  std::string stamp = base::utf8_text(aside.stem());
  if (const std::size_t dash = stamp.find("onceki-"); dash != std::string::npos) stamp = stamp.substr(dash + 7);
  std::vector<SecuritySwap> swaps;
  for (const auto& [name, kept] : {std::pair{security::security_path(data_dir), "guvenlik-onceki-"},
                                   std::pair{backup_format::config_path(data_dir), "yedekleme-onceki-"}}) {
    swaps.push_back({name, with_suffix(name, RESTORE_INCOMING_SUFFIX),
                     data_dir / base::path_from_utf8(std::string(kept) + stamp + ".json")});
  }
  return swaps;
}

void write_restore_journal(const fs::path& db_path, const fs::path& aside, bool with_security) {
  std::string text = std::string(JOURNAL_HEADER) + base::utf8_text(aside.filename()) + "\n";
  if (with_security) text += std::string(SECURITY_LINE) + "\n";
  base::write_file_atomically(restore_journal_path(db_path), text.data(), text.size());
}

void remove_restore_journal(const fs::path& db_path) { remove_file(restore_journal_path(db_path)); }

RestoreRecovery finish_interrupted_restore(const fs::path& db_path) {
  // A journal cut short while it was written never took its name; its
  // temporary file says nothing.
  fs::path unfinished_journal = restore_journal_path(db_path);
  unfinished_journal += ".tmp";
  remove_file(unfinished_journal);
  const fs::path incoming = restore_incoming_path(db_path);
  const bool journal = exists_here(restore_journal_path(db_path));
  const bool waiting = exists_here(incoming);
  if (!journal) {
    // Killed while the new files were written: nothing had moved yet.
    bool found = false;
    for (const fs::path& target :
         {db_path, security::security_path(db_path.parent_path()), backup_format::config_path(db_path.parent_path())}) {
      const fs::path written = with_suffix(target, RESTORE_INCOMING_SUFFIX);
      if (!exists_here(written)) continue;
      found = true;
      remove_file(written);
    }
    return found ? RestoreRecovery::Cleaned : RestoreRecovery::Nothing;
  }
  const std::optional<Journal> recorded = read_journal(db_path);
  if (!waiting) {
    // The image took the database's name: every old file had gone aside
    // first, and the security files had taken theirs.
    remove_restore_journal(db_path);
    return RestoreRecovery::Completed;
  }
  if (recorded && recorded->with_security) {
    for (const SecuritySwap& swap : security_swaps(db_path.parent_path(), recorded->aside)) undo_swap(swap);
  }
  if (const std::optional<fs::path> aside = recorded ? std::optional<fs::path>(recorded->aside) : std::nullopt) {
    // The database last, as it went aside last: until it is back, the
    // journal and the waiting image still say what to do.
    for (const char* suffix : DB_COMPANION_SUFFIXES) {
      const fs::path moved = with_suffix(*aside, suffix);
      if (exists_here(moved) && !exists_here(with_suffix(db_path, suffix))) {
        base::replace_file_synced(moved, with_suffix(db_path, suffix));
      }
    }
    if (exists_here(*aside) && !exists_here(db_path)) base::replace_file_synced(*aside, db_path);
  }
  remove_file(incoming);
  remove_restore_journal(db_path);
  return RestoreRecovery::RolledBack;
}

std::optional<std::string> restore_recovery_note(RestoreRecovery recovery) {
  switch (recovery) {
    case RestoreRecovery::Nothing:
      return std::nullopt;
    case RestoreRecovery::Cleaned:
      return "Yarıda kalan bir geri yüklemenin geçici dosyası silindi; veri dosyası değişmedi.";
    case RestoreRecovery::RolledBack:
      return "Yarıda kalan bir geri yükleme geri alındı; önceki veri dosyası yerinde.";
    case RestoreRecovery::Completed:
      return "Yarıda kalan bir geri yükleme tamamlandı; geri yüklenen veri dosyası yerinde.";
  }
  return std::nullopt;
}

}  // namespace data
