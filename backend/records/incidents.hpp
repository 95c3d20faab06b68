// Incidents (olay tutanağı): one per event, with one case opened for each
// student in it. Raises ApiError for refusals.
#pragma once

#include <cstdint>

#include "backend/records/store.hpp"

namespace records {

// The incident with its cases; 404 when missing. `with_cases` false leaves
// "vakalar" out (a case's own answer embeds its incident).
Json incident_json(Db& db, std::int64_t id, bool with_cases = true);
// ?yil=2026-2027 (absent: every year), newest first.
Json list_incidents(Db& db, const std::string& year);
Json create_incident(Db& db, Input& input);

}  // namespace records
