// The records API on a sample school of 2,000 students and 10,000
// incidents, each against a baseline in the same run:
//   - a name search through the API (sealed names, the in-memory index)
//     against the same search over a plain-text copy of the names in SQLite;
//   - opening a student's discipline file against the status endpoint, in
//     the process and over the loopback server as the page asks;
//   - `orlavex --autotest` on that data folder against an empty one.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "backend/framework/db.hpp"
#include "backend/framework/testing.hpp"
#include "backend/records/sample_school.hpp"
#include "backend/records/students.hpp"
#include "backend/shared/crypto/crypto.hpp"
#include "desktop/backend_bootstrap.hpp"
#include "desktop/session_guard.hpp"
#include "tests/support/backend_session.hpp"
#include "tests/support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace crypto = backend::shared::crypto;

constexpr const char* TOKEN = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_abcde";
constexpr const char* SEARCH = "yilmaz";

// One sample school for every case of the run: the backend set up in this
// process on a data folder of its own, the data key open, and a plain-text
// copy of the names next to the sealed ones.
struct School {
  testsupport::TempDir dir;
  fs::path data = dir / "data";
  fs::path empty = dir / "empty";
  framework::Handler app;
  std::int64_t student_id = 0;

  School() {
    fs::create_directories(data);
    fs::create_directories(empty);
    testsupport::run_process(testsupport::orlavex_exe(), {"--autotest", "--data-dir", data.string()});
    testsupport::run_process(testsupport::orlavex_exe(), {"--autotest", "--data-dir", empty.string()});
    testsupport::ScopedEnv token(desktop::ENV_TOKEN, TOKEN);
    framework::testing::reset();
    desktop::prepare_backend(testsupport::source_root() / "backend", data);
    desktop::run_migrations();
    app = desktop::build_web_application();
    crypto::load_key(crypto::new_data_key());
    records::Db db;
    records::generate_sample_school(db, {});
    db.run("CREATE TABLE IF NOT EXISTS plain_names (id INTEGER PRIMARY KEY, first_name TEXT, last_name TEXT, "
           "class_name TEXT, student_no TEXT)");
    records::WriteTransaction transaction(db);
    for (const auto& s : records::list_students(db, {})) {
      db.run("INSERT INTO plain_names VALUES (?, ?, ?, ?, ?)", s.id, s.first_name, s.last_name, s.class_name, s.number);
    }
    transaction.commit();
    // A student with five cases, the school's average (10,000 / 2,000).
    auto typical = db.query(
        "SELECT student_id FROM cases GROUP BY student_id HAVING count(*) = 5 ORDER BY student_id LIMIT 1");
    typical.step();
    student_id = typical.integer(0);
  }

  // The same backend served on loopback (started on first use).
  testsupport::BackendSession& session() {
    if (!served) served = std::make_unique<testsupport::BackendSession>(data);
    return *served;
  }
  std::unique_ptr<testsupport::BackendSession> served;

  framework::Response get(const std::string& path) {
    return app(framework::Request("GET", path, {{"Cookie", std::string("ox_oturum=") + TOKEN}}));
  }
};

School& school() {
  static School instance;
  return instance;
}

void BM_NameSearchSealed(benchmark::State& state) {
  School& s = school();
  for (auto _ : state) {
    const auto response = s.get(std::string("/api/v1/ogrenciler/?ara=") + SEARCH);
    if (response.status != 200) state.SkipWithError("search failed");
    benchmark::DoNotOptimize(response.body.size());
  }
}

// The same answer from plain text: SQLite's LIKE over the names, the rows as
// the same JSON.
void BM_NameSearchPlainSqlite(benchmark::State& state) {
  School& s = school();
  (void)s;
  records::Db db;
  for (auto _ : state) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    auto rows = db.query(
        "SELECT id, student_no, first_name, last_name, class_name FROM plain_names WHERE "
        "lower(first_name || ' ' || last_name) LIKE ? OR student_no LIKE ? ORDER BY class_name, student_no",
        std::string("%") + SEARCH + "%", std::string("%") + SEARCH + "%");
    while (rows.step()) {
      list.push_back({{"id", rows.integer(0)}, {"ogrenci_no", rows.text(1)}, {"ad", rows.text(2)},
                      {"soyad", rows.text(3)}, {"sinif", rows.text(4)}});
    }
    const std::string body = nlohmann::ordered_json{{"ogrenciler", list}}.dump();
    benchmark::DoNotOptimize(body.size());
  }
}

void BM_StudentFile(benchmark::State& state) {
  School& s = school();
  const std::string path = "/api/v1/ogrenciler/" + std::to_string(s.student_id) + "/dosya/";
  for (auto _ : state) {
    const auto response = s.get(path);
    if (response.status != 200) state.SkipWithError("file failed");
    benchmark::DoNotOptimize(response.body.size());
  }
}

void BM_StatusEndpoint(benchmark::State& state) {
  School& s = school();
  for (auto _ : state) {
    const auto response = s.get("/api/v1/setup/status/");
    benchmark::DoNotOptimize(response.body.size());
  }
}

void BM_StudentFileHttp(benchmark::State& state) {
  School& s = school();
  const std::string path = "/api/v1/ogrenciler/" + std::to_string(s.student_id) + "/dosya/";
  for (auto _ : state) {
    const auto answer = s.session().get(path);
    if (answer.status != 200) state.SkipWithError("file failed");
  }
}

void BM_StatusEndpointHttp(benchmark::State& state) {
  School& s = school();
  for (auto _ : state) {
    const auto answer = s.session().get("/api/v1/setup/status/");
    if (answer.status != 200) state.SkipWithError("status failed");
  }
}

void autotest(benchmark::State& state, const fs::path& folder) {
  for (auto _ : state) {
    const auto result = testsupport::run_process(testsupport::orlavex_exe(), {"--autotest", "--data-dir", folder.string()});
    if (result.exit_code != 0) state.SkipWithError("--autotest failed");
  }
}
void BM_AutotestSampleSchool(benchmark::State& state) { autotest(state, school().data); }
void BM_AutotestEmpty(benchmark::State& state) { autotest(state, school().empty); }

BENCHMARK(BM_NameSearchSealed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NameSearchPlainSqlite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StudentFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StatusEndpoint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StudentFileHttp)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_StatusEndpointHttp)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_AutotestSampleSchool)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AutotestEmpty)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
