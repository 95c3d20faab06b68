// Read-only views over the records: a student's discipline file, the year's
// overview and the change log. Raise ApiError for refusals.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "backend/records/store.hpp"

namespace records {

// {"ogrenci", "kayitlar" (every step of every case, in date order), "vakalar"}.
Json student_file(Db& db, std::int64_t student_id);
// ?yil= (absent: the school's year, else the current one).
Json overview(Db& db, const std::string& year);
// The change log, newest first, optionally for one table and record.
Json change_log(Db& db, const std::string& table, std::optional<std::int64_t> record_id);

}  // namespace records
