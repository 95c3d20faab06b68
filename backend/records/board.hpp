// The Okul Öğrenci Ödül ve Disiplin Kurulu: its members kept with the
// school, the quorum of a meeting, the vote of each decision, and the limit
// a behaviour's level sets on the sanction the board may give.
//
// Every function here only reads; refusals go to the Input given, under the
// name the request used, so the caller raises them all at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "backend/records/store.hpp"

namespace records {

// "kurul_uyeleri" of the school's body: [{"ad","gorev"}], each role one of
// baskan, mudur_yardimcisi, ogretmen, onur_kurulu_ikinci_baskani, veli.
// No value when the body leaves the member out; refusals under
// "kurul_uyeleri".
std::optional<Json> read_board_members(Input& input);

// "katilanlar" of a meeting's body: names, or {"ad"} objects, of the
// school's recorded members. Returns them as [{"ad","gorev"}] with the
// role the school recorded. Refused under "katilanlar" when the school has
// no members, a name is not a member, or the meeting is below its quorum:
// more than half of the members, the chair among them.
Json read_attendees(Db& db, Input& input);

// A decision's vote from its body ("oy", "karsi_oylar"); refusals under
// `prefix`. With no "oy" and no dissent the decision is unanimous. Each
// dissenter attended, and the dissenters are fewer than half of those who
// attended (a majority decided). Returns {"oy","karsi_oylar"}.
Json read_vote(Input& one, Input& input, const std::string& prefix, const Json& attendees);

// The level (1 kınama … 4 örgün eğitim dışına çıkarma) of the case's
// behaviour, or no value when the incident names none from the catalogue.
std::optional<int> behaviour_level(Db& db, std::int64_t case_id);

// Refuses, under `prefix` + "ceza_kodu", a sanction harsher than the case's
// behaviour calls for, and under `prefix` + "hafifletme_gerekcesi" a lighter
// one with no ground recorded (165). No sanction is neither.
void check_fits_behaviour(Db& db, Input& input, const std::string& prefix, std::int64_t case_id,
                          const std::optional<std::string>& sanction, const std::string& mitigation);

}  // namespace records
