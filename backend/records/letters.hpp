// The register of outgoing letters: each printed letter of a case gets a
// number from the school's one sequence for the academic year, once.
//
// Errors: ApiError 404 for a case that does not exist or a kind of letter
// the records do not print, 409 "kurum_kodu_yok" while the school has no
// institution code, 409 "asama" for a letter whose step has not happened.
// Database errors pass through as framework::DatabaseError.
#pragma once

#include <cstdint>
#include <string>

#include "backend/records/store.hpp"

namespace records {

// The letter's number and date: given on the first call (the academic year
// is the one today falls in) and the same on every later call.
// {"tur", "sayi" ("<kurum kodu>-<sıra>"), "sira", "egitim_yili", "tarih"}.
Json issue_letter(Db& db, std::int64_t case_id, const std::string& kind);
// {"yazilar": [ the same objects, for the letters of the case already numbered ]}.
Json case_letters(Db& db, std::int64_t case_id);

}  // namespace records
