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
// An edit of the incident's own facts (tarih, saat, yer, aciklama, bildiren,
// tanikler) at its "surum"; a member left out keeps its value, an optional
// one sent as null or "" is emptied. Each changed field goes to the change
// log with its old value, and "neden" when given. The date may not move past
// a defence request already made for it. 404 when missing, 409
// "surum_catismasi" when stale.
Json update_incident(Db& db, std::int64_t id, Input& input);

}  // namespace records
