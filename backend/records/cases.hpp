// Cases: one student's discipline process for one incident, from the
// request for a defence to the final decision, and the board meetings that
// decide them.
//
// Stages, in order: savunma_istenecek, savunma_bekleniyor, karar_bekleniyor,
// onay_bekleniyor, bildirim_bekleniyor, itiraz_suresi (itiraz_incelemede),
// kesinlesti; "kapandi" after a decision without a sanction; "geri_alindi"
// for a student withdrawn before the decision. A step that does
// not fit the stage is refused with 409 "asama"; a stale "surum" with 409
// "surum_catismasi". A case whose appeal deadline passed without an appeal
// becomes final on the next read (settle_due_cases), and that is recorded.
//
// Decisions and notifications are never deleted (the schema refuses it);
// a correction keeps the old value and its reason.
#pragma once

#include <cstdint>
#include <string>

#include "backend/records/store.hpp"

namespace records {

// Records every case whose appeal deadline passed with no appeal as final
// (kesinlesme_tarihi: the day after the deadline). Returns how many.
int settle_due_cases(Db& db);

// Seals the notification methods that rows written before they were sealed
// hold in clear; once per database file and run, after the data key opens
// (the sealing needs it, so no SQL migration can do it).
void seal_clear_notify_methods(Db& db);
// Forgets that the database was sealed (tests that write old rows under a
// running set-up).
void forget_sealed_database();

Json case_json(Db& db, std::int64_t id);
// Every case, or those at `stage` ("" for all); newest incident first.
Json list_cases(Db& db, const std::string& stage);

Json request_defence(Db& db, std::int64_t id, Input& input);
Json record_defence(Db& db, std::int64_t id, Input& input);
Json create_meeting(Db& db, Input& input);
Json meeting_json(Db& db, std::int64_t id);
Json approve(Db& db, std::int64_t id, Input& input);
Json notify(Db& db, std::int64_t id, Input& input);
Json appeal(Db& db, std::int64_t id, Input& input);
// The school forwards an open appeal with its opinion to the appeal body
// (its deadline, 5 business days from the appeal's date, is itiraz.iletim.son_gun).
Json forward_appeal(Db& db, std::int64_t id, Input& input);
Json appeal_result(Db& db, std::int64_t id, Input& input);
// A correction of the decision or the notification. A change of what was
// decided after approval sends the case back to approval; after the case is
// final only a lighter sanction may be written. `dry_run` writes nothing and
// answers {"deneme", "etki", "aciklama"}: what the correction would do.
Json correct(Db& db, std::int64_t id, Input& input, bool dry_run = false);
// Withdraws a student added to an incident by mistake, before the board has
// decided: the case ends at "geri_alindi" with the day and the reason ("neden",
// required), and no later step is taken on it. After a decision, 409 "asama"
// pointing at a correction. The case is never deleted.
Json withdraw(Db& db, std::int64_t id, Input& input);
// Marks the final decision in force as entered into e-Okul on "tarih" (not
// before it became final, not after today). Refused with 409 "asama" for a
// case not final, one whose sanction was lifted or never given, toplum
// hizmeti (never entered), and a decision already marked.
Json mark_eokul(Db& db, std::int64_t id, Input& input);

}  // namespace records
