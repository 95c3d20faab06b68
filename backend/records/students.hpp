// Students: add, edit, archive, import a class list, list and search.
//
// Names are stored sealed, so SQLite cannot search them. The records keep
// an in-memory index instead: every student decrypted once, with the Turkish
// folded form of "ad soyad" and the number, built on the first read after
// the data key opens and kept current by every write (after its commit, under
// the writers' lock). A school has a few thousand students: the index is a
// few hundred kilobytes and a search is a scan of folded strings in memory.
// The clear names then live only in this process's memory, as they do while
// a page shows them.
//
// Thread-safe. Every function raises ApiError for refusals.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/records/store.hpp"

namespace records {

struct Student {
  std::int64_t id = 0;
  std::string number;
  std::string first_name;
  std::string last_name;
  std::string class_name;
  std::string guardian_name;
  std::string guardian_phone;
  std::string guardian_address;
  std::optional<std::string> birth_date;
  bool archived = false;
  std::optional<std::string> archive_reason;
  std::int64_t surum = 1;
};

Json student_json(const Student& student);

// The student or no value.
std::optional<Student> find_student(Db& db, std::int64_t id);
Student get_student(Db& db, std::int64_t id);  // 404 when missing

enum class StudentOrder {
  by_class,  // class (grade, then letter), then number
  by_name,   // surname, then name, in Turkish alphabetical order
};

struct StudentQuery {
  std::string search;              // "" for all
  std::string class_name;          // "" for every class
  bool with_archived = false;
  StudentOrder order = StudentOrder::by_class;
};
// Sorted as `query.order` says.
std::vector<Student> list_students(Db& db, const StudentQuery& query);
Json class_counts(Db& db);
// The students whose numbers differ in letter case alone, archived ones
// included: groups of two or more, left from before numbers were compared
// without case, for the user to renumber. New ones are refused.
Json number_clashes(Db& db);

// A number held only by an archived student is answered with 409
// "arsivdeki_ogrenci" and that student under "arsivdeki_ogrenci", so the page
// can offer to take them out of the archive; the import names such a row
// with "kod": "arsivdeki_ogrenci" and "ogrenci_id".
Json create_student(Db& db, Input& input);
Json update_student(Db& db, std::int64_t id, Input& input);
Json archive_student(Db& db, std::int64_t id, Input& input);
// Takes an archived student out of the archive at their "surum", number and
// cases kept (a student who comes back is the same record); logged with the
// archive reason it clears and "neden" when given. 409 "arsivde_degil" for a
// student who is not archived.
Json unarchive_student(Db& db, std::int64_t id, Input& input);
// All rows or none; 400 with "satir_hatalari" naming each bad row. A dry
// run checks every row the same way and writes nothing: its answer names
// the bad rows ("satir_hatalari", empty when all are good) and how many
// would be added, so a preview shows the service's own verdict.
Json import_students(Db& db, Input& input, bool dry_run = false);

// "9-A".."12-Z": grade 9 to 12, a dash, one capital letter.
bool valid_class_name(const std::string& text);

// Forgets the index (tests that replace the database under a running set-up).
void forget_student_index();

}  // namespace records
