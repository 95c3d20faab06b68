// The version stamp lives in the user's data folder, where a sync client, a
// restore or a crash may leave any bytes at all. Reading it must never fail
// or block, and whatever it yields must compare without failing.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/utf8.hpp"
#include "data/version.hpp"
#include "data/version_stamp.hpp"

namespace {

const std::filesystem::path& stamp_path() {
  static const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("ox-stamp-fuzz-" + std::to_string(::getpid())) / "surum.json";
  static const bool made = std::filesystem::create_directories(path.parent_path());
  (void)made;
  return path;
}

void check_stamp_reads(const std::string& bytes) {
  {
    std::ofstream out(stamp_path(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  const auto stamp = data::read_version_stamp(stamp_path());
  if (stamp) {
    // A stamp that was read always names a version with nothing around it.
    if (stamp->app_version.empty()) __builtin_trap();
    if (base::trim_space(stamp->app_version).size() != stamp->app_version.size()) __builtin_trap();
    (void)(data::version_key(stamp->app_version) <=> data::version_key("1.4.0-dev"));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  check_stamp_reads(bytes);
  // The input again at the bottom of a member nested far deeper than the
  // fuzzer's short inputs reach: a reader or a text form that recursed would
  // exhaust the stack here.
  if (size > 0 && (data[0] == '[' || data[0] == '{')) {
    const std::string open = data[0] == '[' ? "[" : "{\"a\": ";
    const std::string close = data[0] == '[' ? "]" : "}";
    constexpr int depth = 100000;
    std::string deep = "{\"app_version\": ";
    for (int i = 0; i < depth; ++i) deep += open;
    deep += bytes.substr(1);
    for (int i = 0; i < depth; ++i) deep += close;
    check_stamp_reads(deep + "}");
  }
  // The same bytes as a version text: forming and ordering keys never fails,
  // and the order is consistent in both directions.
  const data::VersionKey key = data::version_key(bytes);
  const data::VersionKey other = data::version_key(bytes.substr(size / 2));
  if ((key < other) != (other > key)) __builtin_trap();
  if (!(key == key)) __builtin_trap();
  return 0;
}
