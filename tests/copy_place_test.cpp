/*
 * Checks how backups travel to a second folder the user picks, such as a USB stick, and how old
 * copies leave it. The choice is saved as a record in the data folder; a copy run loads it, brings
 * over the backups that are due, notes the time and name of the last copy, and then rotates the
 * copies. The clock is passed in as a number, so the results do not depend on the day the tests
 * run.
 */
#include "data/copy_place.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/path_text.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::names_in;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

// 10:00 UTC on 1 March 2025, matching the 2025-03-01 in the backup names below.
constexpr std::time_t NOW = 1740823200;

// The three paths are built from dir, so dir must stay the first member. The constructor makes
// data and backups but leaves stick out, because a missing stick is a case under test; a test that
// needs it has to make it.
struct Site {
  TempDir dir;
  fs::path data = dir / "data";
  fs::path backups = dir / "backups";
  fs::path stick = dir / "USB Bellek";
  Site() {
    fs::create_directories(data);
    fs::create_directories(backups);
  }
  void backup(const std::string& name, const std::string& content = "sealed") { write_file(backups / name, content); }
};

TEST(CopyPlaceTest, WithoutAChosenFolderNothingIsCopiedAndTheChoiceIsKeptInTheDataFolder) {
  Site site;
  site.backup("gunluk-2025-03-01.oxbak");
  EXPECT_EQ(data::copy_to_second_place(site.data, site.backups, NOW).state, data::CopyState::NotSet);
  EXPECT_FALSE(data::load_copy_place(site.data));

  // Saving works although the stick folder does not exist yet: the choice is a path on record, and
  // last_copy stays empty until a copy has been made.
  data::save_copy_place(site.data, site.stick);
  const auto place = data::load_copy_place(site.data);
  ASSERT_TRUE(place);
  EXPECT_EQ(place->folder, site.stick);
  EXPECT_FALSE(place->last_copy);

  // A record that does not read, or that names a relative folder, counts as none.
  for (const char* text : {"{", R"({"klasor": 5})", R"({"klasor": "goreli/klasor"})"}) {
    write_file(site.data / "ikinci-yer.json", text);
    EXPECT_FALSE(data::load_copy_place(site.data)) << text;
  }
}

TEST(CopyPlaceTest, TheNewestBackupIsCopiedWholeOnceAndTheTimeIsRecorded) {
  Site site;
  fs::create_directories(site.stick);
  site.backup("gunluk-2025-02-27.oxbak", "older");
  site.backup("gunluk-2025-03-01.oxbak", std::string(300000, 'z'));
  site.backup("pre-migrate-1.2-2025-03-01.oxbak");  // only daily and manual backups travel
  // A copy cut short before left its temporary file.
  write_file(site.stick / "gunluk-2025-03-01.oxbak.tmp", "half");
  data::save_copy_place(site.data, site.stick);

  const data::CopyResult first = data::copy_to_second_place(site.data, site.backups, NOW);
  EXPECT_EQ(first.state, data::CopyState::Copied);
  // The exact list proves three things: the older daily backup was not brought along on a first
  // copy, the pre-migrate one was skipped, and the leftover .tmp file is gone.
  EXPECT_EQ(names_in(site.stick), std::vector<std::string>{"gunluk-2025-03-01.oxbak"});
  EXPECT_EQ(read_file(site.stick / "gunluk-2025-03-01.oxbak"), std::string(300000, 'z'));
  const auto place = data::load_copy_place(site.data);
  ASSERT_TRUE(place && place->last_copy);
  EXPECT_EQ(*place->last_copy, NOW);
  EXPECT_EQ(place->last_copied, "gunluk-2025-03-01.oxbak");

  // A minute later there is nothing newer than last_copied, so the run reports UpToDate and leaves
  // the recorded time at NOW rather than NOW + 60.
  EXPECT_EQ(data::copy_to_second_place(site.data, site.backups, NOW + 60).state, data::CopyState::UpToDate);
  EXPECT_EQ(*data::load_copy_place(site.data)->last_copy, NOW) << "nothing copied, nothing recorded";
}

TEST(CopyPlaceTest, AnAbsentFolderIsAWarningAndTheNextCopyCatchesUpWithWhatWasMissed) {
  Site site;
  fs::create_directories(site.stick);
  site.backup("gunluk-2025-03-01.oxbak");
  data::save_copy_place(site.data, site.stick);
  ASSERT_EQ(data::copy_to_second_place(site.data, site.backups, NOW).state, data::CopyState::Copied);

  fs::rename(site.stick, site.dir / "cekmecede");  // the stick pulled out
  site.backup("gunluk-2025-03-02.oxbak");
  site.backup("elle-2025-03-02-141500.oxbak");
  site.backup("gunluk-2025-03-03.oxbak");
  // Capturing starts after the first, successful copy, so the single line expected below belongs
  // to the run with the folder missing.
  testsupport::LogCapture log("orlavex.backup");
  EXPECT_EQ(data::copy_to_second_place(site.data, site.backups, NOW + 86400).state, data::CopyState::Absent);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0], "WARNING Yedeklerin ikinci yeri (" + site.stick.string() +
                                ") şu an bulunamadı; kopya, klasör yeniden takıldığında alınacak.");
  EXPECT_FALSE(fs::exists(site.stick)) << "an absent folder is never made";

  fs::rename(site.dir / "cekmecede", site.stick);
  // The last copy on record is gunluk-2025-03-01, so the three backups made while the stick was
  // away come over together, not just the newest as on a first copy.
  const data::CopyResult back = data::copy_to_second_place(site.data, site.backups, NOW + 2 * 86400);
  EXPECT_EQ(back.state, data::CopyState::Copied);
  EXPECT_EQ(names_in(site.stick), (std::vector<std::string>{"elle-2025-03-02-141500.oxbak", "gunluk-2025-03-01.oxbak",
                                                            "gunluk-2025-03-02.oxbak", "gunluk-2025-03-03.oxbak"}));
}

// The copies on the second place are rotated as the data folder's backups
// are; the folder is the user's, so nothing but this program's own copies
// may ever go.
TEST(CopyPlaceTest, CopiesAreRotatedAsTheDataFoldersBackupsAndNothingElseInTheFolderIsTouched) {
  using std::chrono::day;
  using std::chrono::month;
  using std::chrono::year;
  // Anything the user may keep on the stick beside the copies.
  const std::vector<std::string> foreign = {
      "gunluk-2020-01-01 kopyası.oxbak", "gunluk-2020-02-30.oxbak", "GUNLUK-2020-01-01.oxbak",
      "gunluk-2020-01-01.oxbak.bak",     "elle-notlar.oxbak",       "elle-2020-01-01-1015.oxbak",
      "elle-2020-01-01-101500-x.oxbak",  "pre-migrate-1.0.0-2020-01-01.oxbak", "ödev.docx"};
  struct Case {
    const char* what;
    std::vector<std::string> copies;
    std::vector<std::string> removed;
  };
  // Rotation runs as of 2025-03-01, so the 14th day back is 2025-02-15. In the second case the
  // newest 7 are 02-16 to 02-25; of the other three, 02-15 is just within the limit and stays,
  // while 02-10 and 02-01 go. In the manual case 12 copies leave 2 to remove: the unnumbered one
  // and -2 are the oldest, and -10 counts as later than -2 although plain text order puts it
  // first.
  const std::vector<Case> cases = {
      {"nothing old", {"gunluk-2025-02-20.oxbak", "gunluk-2025-03-01.oxbak", "elle-2025-02-01-080000.oxbak"}, {}},
      {"daily: past the 14 days and beyond the newest 7 (the 14th day back stays)",
       {"gunluk-2025-02-01.oxbak", "gunluk-2025-02-10.oxbak", "gunluk-2025-02-15.oxbak", "gunluk-2025-02-16.oxbak",
        "gunluk-2025-02-20.oxbak", "gunluk-2025-02-21.oxbak", "gunluk-2025-02-22.oxbak", "gunluk-2025-02-23.oxbak",
        "gunluk-2025-02-24.oxbak", "gunluk-2025-02-25.oxbak"},
       {"gunluk-2025-02-01.oxbak", "gunluk-2025-02-10.oxbak"}},
      {"daily: the newest 7 stay however old (a clock a year ahead)",
       {"gunluk-2024-01-01.oxbak", "gunluk-2024-01-02.oxbak", "gunluk-2024-01-03.oxbak", "gunluk-2024-01-04.oxbak",
        "gunluk-2024-01-05.oxbak", "gunluk-2024-01-06.oxbak", "gunluk-2024-01-07.oxbak", "gunluk-2024-01-08.oxbak"},
       {"gunluk-2024-01-01.oxbak"}},
      {"manual: the 10 newest stay, whatever their age; two in one second by their number",
       {"elle-2024-05-01-090000.oxbak", "elle-2024-05-01-090000-2.oxbak", "elle-2024-05-01-090000-10.oxbak",
        "elle-2024-06-01-090000.oxbak", "elle-2024-07-01-090000.oxbak", "elle-2024-08-01-090000.oxbak",
        "elle-2024-09-01-090000.oxbak", "elle-2024-10-01-090000.oxbak", "elle-2024-11-01-090000.oxbak",
        "elle-2024-12-01-090000.oxbak", "elle-2025-01-01-090000.oxbak", "elle-2025-02-01-090000.oxbak"},
       {"elle-2024-05-01-090000-2.oxbak", "elle-2024-05-01-090000.oxbak"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path stick = dir / "USB Bellek";
    for (const std::string& name : c.copies) write_file(stick / base::path_from_utf8(name), "sealed");
    for (const std::string& name : foreign) write_file(stick / base::path_from_utf8(name), "kullanıcının");
    // A folder under a copy's name is not a copy either.
    fs::create_directories(stick / "gunluk-2019-01-01.oxbak");

    std::vector<std::string> removed;
    for (const fs::path& path : data::rotate_copies(stick, year{2025} / month{3} / day{1})) {
      removed.push_back(base::utf8_text(path.filename()));
    }
    // The order of the returned paths is checked too. It is file name order, in which -2.oxbak
    // comes before .oxbak because '-' sorts below '.'.
    EXPECT_EQ(removed, c.removed);
    // What must remain is the user's files, the folder that merely has a copy's name, and the
    // copies not listed as removed.
    std::vector<std::string> expected = foreign;
    expected.push_back("gunluk-2019-01-01.oxbak");
    for (const std::string& name : c.copies) {
      if (std::find(c.removed.begin(), c.removed.end(), name) == c.removed.end()) expected.push_back(name);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(stick), expected);
  }
}

// Each copy run rotates the folder once the copies are in, even when
// nothing was missing.
TEST(CopyPlaceTest, ACopyRunRotatesTheSecondPlaceAfterCopying) {
  Site site;
  // Twelve manual copies dated 1 to 12 January, and the backup added below makes thirteen. Ten may
  // stay, so those of 1, 2 and 3 January go; had rotation run before copying, two would have gone
  // and eleven been left.
  for (int n = 1; n <= 12; ++n) {
    char name[64];
    std::snprintf(name, sizeof name, "elle-2025-01-%02d-120000.oxbak", n);
    write_file(site.stick / name, "sealed");
  }
  site.backup("elle-2025-03-01-095900.oxbak");
  data::save_copy_place(site.data, site.stick);

  const data::CopyResult result = data::copy_to_second_place(site.data, site.backups, NOW);
  EXPECT_EQ(result.state, data::CopyState::Copied);
  ASSERT_EQ(result.removed.size(), 3u);
  EXPECT_EQ(result.removed[0].filename(), "elle-2025-01-01-120000.oxbak");
  EXPECT_EQ(result.removed[2].filename(), "elle-2025-01-03-120000.oxbak");
  EXPECT_TRUE(fs::exists(site.stick / "elle-2025-03-01-095900.oxbak"));
  EXPECT_EQ(names_in(site.stick).size(), 10u);
  EXPECT_EQ(names_in(site.backups), std::vector<std::string>{"elle-2025-03-01-095900.oxbak"});

  // This is the eleventh copy and the oldest by name, so rotation takes it even though this run
  // has nothing to copy.
  write_file(site.stick / "elle-2024-12-31-120000.oxbak", "sealed");  // brought back by hand
  const data::CopyResult again = data::copy_to_second_place(site.data, site.backups, NOW + 60);
  EXPECT_EQ(again.state, data::CopyState::UpToDate);
  ASSERT_EQ(again.removed.size(), 1u);
  EXPECT_EQ(again.removed[0].filename(), "elle-2024-12-31-120000.oxbak");
}

}  // namespace
