// What the data gates add to every launch, each against a baseline taken in
// the same run:
//   - taking and giving up the single-instance lock against opening and
//     closing the same file;
//   - reading the version stamp against reading the same file's bytes;
//   - the integrity check on a school-sized database (1000 students, 3000
//     incidents) against a bare sqlite3_open_v2/sqlite3_close of it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "data/integrity.hpp"
#include "data/lock.hpp"
#include "data/version.hpp"
#include "data/version_stamp.hpp"
#include "tests/support/sqlite_fixture.hpp"
#include "tests/support/test_support.hpp"

namespace {

namespace fs = std::filesystem;

// A private folder with a school's database and a version stamp, removed
// when the program ends.
const fs::path& scratch() {
  static const testsupport::TempDir dir;
  static const bool filled = [] {
    testsupport::make_school_database(dir / "db.sqlite3", 1000);
    data::write_version_stamp(dir / "surum.json", "1.4.0");
    return true;
  }();
  (void)filled;
  return dir.path();
}

void BM_OpenCloseLockFile_Baseline(benchmark::State& state) {
  const std::string path = (scratch() / "instance.lock").string();
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    benchmark::DoNotOptimize(fd);
    ::close(fd);
  }
}
BENCHMARK(BM_OpenCloseLockFile_Baseline);

void BM_LockAcquireRelease(benchmark::State& state) {
  data::SingleInstanceLock lock(scratch() / "instance.lock");
  for (auto _ : state) {
    lock.acquire();
    lock.release();
  }
}
BENCHMARK(BM_LockAcquireRelease);

void BM_ReadStampBytes_Baseline(benchmark::State& state) {
  const fs::path path = scratch() / "surum.json";
  for (auto _ : state) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    benchmark::DoNotOptimize(bytes.str());
  }
}
BENCHMARK(BM_ReadStampBytes_Baseline);

void BM_ReadVersionStamp(benchmark::State& state) {
  const fs::path path = scratch() / "surum.json";
  for (auto _ : state) {
    auto stamp = data::read_version_stamp(path);
    if (!stamp) state.SkipWithError("no stamp");
    benchmark::DoNotOptimize(stamp);
  }
}
BENCHMARK(BM_ReadVersionStamp);

void BM_SqliteOpenClose_Baseline(benchmark::State& state) {
  const std::string path = (scratch() / "db.sqlite3").string();
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    benchmark::DoNotOptimize(db);
    sqlite3_close(db);
  }
}
BENCHMARK(BM_SqliteOpenClose_Baseline);

void BM_IntegrityCheck(benchmark::State& state) {
  const fs::path path = scratch() / "db.sqlite3";
  state.counters["db_bytes"] = static_cast<double>(fs::file_size(path));
  for (auto _ : state) data::check_database_integrity(path, scratch());
}
BENCHMARK(BM_IntegrityCheck)->Unit(benchmark::kMicrosecond);

}  // namespace
