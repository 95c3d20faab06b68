/*
 * Mirrors daily and manual backups into a folder the user chose and keeps that folder from growing
 * without end. A small JSON record in the data folder holds the chosen path and the last copy, and
 * it decides how far back the next run looks. copy_to_second_place drives the work: it loads the
 * record, lists the local backups oldest first, copies the missing ones, saves the record and only
 * then rotates old copies. Names carry the dates that both the catch-up and the rotation rely on.
 */
#include "data/copy_place.hpp"

#include <algorithm>
#include <string_view>
#include <system_error>
#include <nlohmann/json.hpp>

#include "backup_format/backup_crypto.hpp"
#include "base/durable_file.hpp"
#include "base/local_time.hpp"
#include "base/logging.hpp"
#include "base/path_text.hpp"
#include "base/text_file.hpp"
#include "data/backup.hpp"

namespace data {

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t MAX_RECORD_BYTES = 64 * 1024;

base::Logger& log() { return base::get_logger(COPY_LOGGER_NAME); }

// The two last-copy fields are written together or not at all, so a record without them reads back
// as a folder that has received nothing.
void save(const fs::path& data_dir, const CopyPlace& place) {
  nlohmann::ordered_json record{{"klasor", base::utf8_text(place.folder)}};
  if (place.last_copy) {
    record["son_kopya"] = static_cast<long long>(*place.last_copy);
    record["son_kopyalanan"] = place.last_copied;
  }
  const std::string text = record.dump(2) + "\n";
  base::write_file_atomically(data_dir / COPY_PLACE_FILE, text.data(), text.size());
}

struct Candidate {
  fs::path path;
  fs::file_time_type modified;
  std::uintmax_t size = 0;
};

// The daily and manual backups, oldest first.
std::vector<Candidate> candidates(const fs::path& backup_dir) {
  std::vector<Candidate> found;
  std::error_code ec;
  if (!fs::is_directory(backup_dir, ec)) return found;
  const std::string daily = std::string(DAILY_PREFIX) + "-";
  const std::string manual = std::string(MANUAL_PREFIX) + "-";
  for (const fs::directory_entry& entry : fs::directory_iterator(backup_dir)) {
    const std::string name = base::utf8_text(entry.path().filename());
    // The prefixes include the hyphen, so a longer word that merely begins the same way does not
    // match.
    if (!name.ends_with(backup_format::BACKUP_SUFFIX) || !(name.starts_with(daily) || name.starts_with(manual))) {
      continue;
    }
    if (!entry.is_regular_file(ec)) continue;
    Candidate candidate{entry.path(), entry.last_write_time(ec), entry.file_size(ec)};
    if (!ec) found.push_back(std::move(candidate));
  }
  // By the date in the name first: a file put there later by hand is not
  // the newest backup for it.
  std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
    // An empty optional compares below every date, so names without a readable date come first and
    // cannot displace a dated backup as the newest. Backups of one day are ordered by modification
    // time, then by name.
    const std::optional<Date> day_a = parse_date(a.path);
    const std::optional<Date> day_b = parse_date(b.path);
    if (day_a != day_b) return day_a < day_b;
    return a.modified != b.modified ? a.modified < b.modified : a.path.filename() < b.path.filename();
  });
  return found;
}

// Compares name and size only; the contents are not read. A missing copy, or one whose size cannot
// be read, counts as not there and is copied again.
bool already_there(const Candidate& candidate, const fs::path& folder) {
  std::error_code ec;
  const fs::path copy = folder / candidate.path.filename();
  return fs::is_regular_file(copy, ec) && fs::file_size(copy, ec) == candidate.size && !ec;
}

// True for empty text as well, so callers check the length themselves.
bool all_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "YYYY-MM-DD" that is a real day.
std::optional<Date> exact_date(std::string_view text) {
  // The length is tested before the fixed positions are indexed, and the digit tests ensure that
  // std::stoi below gets only short runs of digits and cannot throw.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !all_digits(text.substr(0, 4)) ||
      !all_digits(text.substr(5, 2)) || !all_digits(text.substr(8, 2))) {
    return std::nullopt;
  }
  const Date day{std::chrono::year{std::stoi(std::string(text.substr(0, 4)))},
                 std::chrono::month{static_cast<unsigned>(std::stoi(std::string(text.substr(5, 2))))},
                 std::chrono::day{static_cast<unsigned>(std::stoi(std::string(text.substr(8, 2))))}};
  // Digits alone do not make a day: 2024-02-30 has the right shape and is refused here.
  if (!day.ok()) return std::nullopt;
  return day;
}

// The day of a daily copy's name, exactly as daily_backup writes it.
std::optional<Date> daily_copy_day(std::string_view name) {
  const std::string prefix = std::string(DAILY_PREFIX) + "-";
  const std::string_view suffix = backup_format::BACKUP_SUFFIX;
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return std::nullopt;
  return exact_date(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
}

// True for a manual copy's name exactly as manual_backup writes it.
bool is_manual_copy(std::string_view name) {
  const std::string prefix = std::string(MANUAL_PREFIX) + "-";
  const std::string_view suffix = backup_format::BACKUP_SUFFIX;
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
  const std::string_view stamp = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  // Seventeen characters are the date (10), a hyphen and six time digits. The length test must
  // come first, since the later ones index into the stamp.
  if (stamp.size() < 17 || !exact_date(stamp.substr(0, 10)) || stamp[10] != '-' || !all_digits(stamp.substr(11, 6))) {
    return false;
  }
  const std::string_view rest = stamp.substr(17);
  // After the time comes nothing or a hyphen and a number without a leading zero: "-2" and "-10"
  // pass, "-" and "-02" do not.
  return rest.empty() || (rest.size() >= 2 && rest[0] == '-' && all_digits(rest.substr(1)) && rest[1] != '0');
}

}  // namespace

std::vector<fs::path> rotate_copies(const fs::path& folder, std::chrono::year_month_day today) {
  struct Copy {
    std::string name;
    fs::path path;
  };
  // Both lists are filled before anything is deleted, so the folder does not change under the
  // directory iterator.
  std::vector<std::pair<Date, Copy>> daily;
  std::vector<Copy> manual;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    std::error_code ec;
    // A link or a folder under one of our names was not written by us.
    if (!entry.is_regular_file(ec) || entry.is_symlink(ec)) continue;
    std::string name = base::utf8_text(entry.path().filename());
    if (const std::optional<Date> day = daily_copy_day(name)) {
      daily.push_back({*day, {std::move(name), entry.path()}});
    } else if (is_manual_copy(name)) {
      manual.push_back({std::move(name), entry.path()});
    }
  }
  std::vector<fs::path> removed;
  // As in the data folder: the newest daily copies stay whatever their dates
  // (a clock set a year ahead must not empty the stick), older ones go once
  // they are past the days kept.
  std::sort(daily.begin(), daily.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  const std::chrono::sys_days cutoff = std::chrono::sys_days{today} - std::chrono::days{DEFAULT_KEEP_DAYS};
  // Starting past the newest MIN_KEEP_DAILY entries exempts them from the date test. A copy dated
  // exactly on the cutoff stays; one dated a day earlier goes.
  for (std::size_t i = MIN_KEEP_DAILY; i < daily.size(); ++i) {
    if (std::chrono::sys_days{daily[i].first} < cutoff) removed.push_back(daily[i].second.path);
  }
  // Manual names sort by their date and time: newest last. The "-N" of a
  // second backup in the same second sorts after the plain name.
  constexpr std::size_t stem = std::string_view(MANUAL_PREFIX).size() + 1 + 17;  // "elle-YYYY-MM-DD-HHMMSS"
  // Whole names cannot be compared directly: '-' sorts before '.', which would put "-2.oxbak"
  // ahead of the plain ".oxbak" of the same second. Comparing the stem first and then the length
  // gives plain, "-2", "-10".
  std::sort(manual.begin(), manual.end(), [](const Copy& a, const Copy& b) {
    const std::string_view stem_a = std::string_view(a.name).substr(0, stem);
    const std::string_view stem_b = std::string_view(b.name).substr(0, stem);
    if (stem_a != stem_b) return stem_a < stem_b;
    return a.name.size() != b.name.size() ? a.name.size() < b.name.size() : a.name < b.name;
  });
  // The sum on the left avoids subtracting from an unsigned size, which would wrap when there are
  // fewer copies than the number kept.
  for (std::size_t i = 0; i + DEFAULT_KEEP_MANUAL < manual.size(); ++i) removed.push_back(manual[i].path);
  std::sort(removed.begin(), removed.end());
  for (const fs::path& path : removed) {
    std::error_code ec;
    fs::remove(path, ec);
    // A copy that has already vanished counts as removed. Any other failure stops the loop, with
    // the earlier paths already deleted.
    if (ec && ec != std::errc::no_such_file_or_directory) throw fs::filesystem_error("cannot delete copy", path, ec);
  }
  if (!removed.empty()) {
    log().info("İkinci yerdeki eski yedek kopyalarından %zu tanesi silindi.", removed.size());
  }
  return removed;
}

std::optional<CopyPlace> load_copy_place(const fs::path& data_dir) {
  const std::optional<std::string> text = base::read_small_file(data_dir / COPY_PLACE_FILE, MAX_RECORD_BYTES);
  if (!text) return std::nullopt;
  // With exceptions turned off, malformed JSON gives a discarded value, which is not an object and
  // so fails the next test.
  const nlohmann::json record = nlohmann::json::parse(*text, nullptr, false);
  if (!record.is_object() || !record.contains("klasor") || !record["klasor"].is_string()) return std::nullopt;
  CopyPlace place;
  place.folder = base::path_from_utf8(record["klasor"].get<std::string>());
  // A relative path would point to a different place depending on the process's current directory.
  if (!place.folder.is_absolute()) return std::nullopt;
  if (record.contains("son_kopya") && record["son_kopya"].is_number_integer()) {
    place.last_copy = static_cast<std::time_t>(record["son_kopya"].get<long long>());
    if (record.contains("son_kopyalanan") && record["son_kopyalanan"].is_string()) {
      place.last_copied = record["son_kopyalanan"].get<std::string>();
    }
  }
  return place;
}

void save_copy_place(const fs::path& data_dir, const fs::path& folder) {
  // Starting from a fresh CopyPlace drops the previous folder's last copy, so the first run for
  // the new folder considers only the newest backup.
  CopyPlace place;
  place.folder = folder;
  save(data_dir, place);
}

fs::path copy_file_atomically(const fs::path& source, const fs::path& folder) {
  const fs::path target = folder / source.filename();
  // The temporary file sits beside its target, so the final replacement stays within one folder.
  fs::path temporary = target;
  temporary += ".tmp";
  try {
    base::copy_file_synced(source, temporary);
    base::replace_file_synced(temporary, target);
  } catch (...) {
    std::error_code ignored;
    // The error code overload keeps a failed cleanup from replacing the exception that is
    // rethrown.
    fs::remove(temporary, ignored);
    throw;
  }
  return target;
}

CopyResult copy_to_second_place(const fs::path& data_dir, const fs::path& backup_dir, std::time_t now) {
  CopyResult result;
  std::optional<CopyPlace> place = load_copy_place(data_dir);
  if (!place) return result;
  std::error_code ec;
  if (!fs::is_directory(place->folder, ec)) {
    result.state = CopyState::Absent;
    log().warning("Yedeklerin ikinci yeri (%s) şu an bulunamadı; kopya, klasör yeniden takıldığında alınacak.",
                  base::utf8_text(place->folder));
    return result;
  }
  const std::vector<Candidate> all = candidates(backup_dir);
  // The catch-up: every backup dated on or after the last copy's day that
  // the folder lacks (the names carry the dates, the clock of the file
  // system may differ from the stick's).
  const std::optional<Date> last_day =
      place->last_copied.empty() ? std::nullopt : parse_date(base::path_from_utf8(place->last_copied));
  // Holds pointers into `all`, which must stay alive and unchanged until the copying is done.
  std::vector<const Candidate*> wanted;
  for (const Candidate& candidate : all) {
    const bool newest = &candidate == &all.back();
    const std::optional<Date> day = parse_date(candidate.path);
    // The last day itself is included because another backup may have been taken later that day.
    // After a last copy dated 2024-05-10, backups of 05-10 and 05-11 are considered, while one of
    // 05-09 is skipped unless it is the newest.
    const bool since_last = last_day && day && std::chrono::sys_days{*day} >= std::chrono::sys_days{*last_day};
    if ((newest || since_last) && !already_there(candidate, place->folder)) wanted.push_back(&candidate);
  }
  for (const Candidate* candidate : wanted) {
    result.copied.push_back(copy_file_atomically(candidate->path, place->folder));
    log().info("Yedek ikinci yere kopyalandı: %s", base::utf8_text(candidate->path.filename()));
  }
  // Saved only after every copy succeeded. If one throws, the old record stays, and the next run
  // starts from the same day and skips the copies already there.
  if (!result.copied.empty()) {
    place->last_copy = now;
    place->last_copied = base::utf8_text(result.copied.back().filename());
    save(data_dir, *place);
  }
  result.state = result.copied.empty() ? CopyState::UpToDate : CopyState::Copied;
  // After the copies: a rotation that failed half way never costs a new copy.
  const std::tm local = base::local_tm(now);
  // std::tm counts years from 1900 and months from zero: 124 and 0 become January 2024.
  const Date today{std::chrono::year{local.tm_year + 1900}, std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                   std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
  result.removed = rotate_copies(place->folder, today);
  return result;
}

}  // namespace data
