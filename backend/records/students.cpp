#include "backend/records/students.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <shared_mutex>

#include "backend/records/turkish_text.hpp"
#include "base/utf8.hpp"

namespace records {

namespace {

// Student numbers are ASCII; their letters compare without case, folded
// the ASCII way ("I-12" and "i-12" are one number), never the Turkish way.
std::string fold_number(std::string_view number) {
  std::string out(number);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

struct Indexed {
  Student student;
  std::string folded_number;
  std::string folded_name;  // "ad soyad", folded
  std::string folded_last;  // "soyad", folded
  std::u32string name_order;  // surname, then name, in Turkish alphabetical order
};

struct Index {
  std::shared_mutex mutex;
  std::string file;  // the database it was built from; "" for none
  std::map<std::int64_t, Indexed> rows;
};

Index& index() {
  static Index instance;
  return instance;
}

Indexed indexed(Student student) {
  Indexed out;
  out.folded_name = search_key(student.first_name + " " + student.last_name);
  out.folded_last = search_key(student.last_name);
  out.folded_number = fold_number(student.number);
  out.name_order = turkish_sort_key(student.last_name) + U'\0' + turkish_sort_key(student.first_name);
  out.student = std::move(student);
  return out;
}

constexpr const char* STUDENT_COLUMNS =
    "SELECT id, student_no, first_name_enc, last_name_enc, class_name, guardian_name_enc, guardian_phone_enc, "
    "birth_date_enc, archived, archive_reason_enc, surum, guardian_address_enc FROM students";

Student read_row(const Statement& row) {
  Student s;
  s.id = row.integer(0);
  s.number = row.text(1);
  s.first_name = unseal(row.optional_text(2));
  s.last_name = unseal(row.optional_text(3));
  s.class_name = row.text(4);
  s.guardian_name = unseal(row.optional_text(5));
  s.guardian_phone = unseal(row.optional_text(6));
  s.birth_date = unseal_optional(row.optional_text(7));
  s.archived = row.integer(8) != 0;
  s.archive_reason = unseal_optional(row.optional_text(9));
  s.surum = row.integer(10);
  s.guardian_address = unseal(row.optional_text(11));
  return s;
}

// Builds the index for `db` when it was built for no or another database.
void ensure_index(Db& db) {
  Index& ix = index();
  const std::string file = db.file_name();
  {
    std::shared_lock lock(ix.mutex);
    if (ix.file == file) return;
  }
  std::map<std::int64_t, Indexed> rows;
  auto statement = db.query(STUDENT_COLUMNS);
  while (statement.step()) {
    Student s = read_row(statement);
    const auto id = s.id;
    rows.emplace(id, indexed(std::move(s)));
  }
  std::unique_lock lock(ix.mutex);
  ix.rows = std::move(rows);
  ix.file = file;
}

// After a commit: the stored row into the index.
void refresh(Db& db, std::int64_t id) {
  ensure_index(db);
  auto statement = db.query(std::string(STUDENT_COLUMNS) + " WHERE id = ?", id);
  if (!statement.step()) return;
  Indexed row = indexed(read_row(statement));
  std::unique_lock lock(index().mutex);
  index().rows[id] = std::move(row);
}

int grade_of(const std::string& class_name) { return std::atoi(class_name.c_str()); }

bool class_less(const Student& a, const Student& b) {
  const int ga = grade_of(a.class_name), gb = grade_of(b.class_name);
  if (ga != gb) return ga < gb;
  if (a.class_name != b.class_name) return a.class_name < b.class_name;
  if (a.number.size() != b.number.size()) return a.number.size() < b.number.size();
  return a.number < b.number;
}

bool valid_phone(const std::string& text) {
  int digits = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c != ' ' && c != '+' && c != '(' && c != ')' && c != '-') {
      return false;
    }
  }
  return digits >= 10 && digits <= 13;
}

bool valid_number(const std::string& text) {
  if (text.empty() || text.size() > 20) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '/';
  });
}

struct StudentFields {
  std::string number, first_name, last_name, class_name, guardian_name, guardian_phone, guardian_address;
  std::optional<std::string> birth_date;
};

// Reads and checks the fields every form and import row shares.
StudentFields read_fields(Input& input) {
  StudentFields f;
  f.number = input.text("ogrenci_no", true, 20);
  if (!f.number.empty() && !valid_number(f.number)) {
    input.refuse("ogrenci_no", "Öğrenci numarası yalnızca harf, rakam, \"-\" ve \"/\" içerebilir.");
  }
  f.first_name = input.text("ad", true, 100);
  f.last_name = input.text("soyad", true, 100);
  f.class_name = input.text("sinif", true, 5);
  if (!f.class_name.empty() && !valid_class_name(f.class_name)) {
    input.refuse("sinif", "Sınıf 9-A ile 12-Z arasında, \"10-B\" biçiminde olmalı.");
  }
  f.guardian_name = input.text("veli_adi", false, 200);
  f.guardian_phone = input.text("veli_telefonu", false, 20);
  // The address the notification letter is posted to.
  f.guardian_address = input.text("veli_adresi", false, 400);
  if (!f.guardian_phone.empty() && !valid_phone(f.guardian_phone)) {
    input.refuse("veli_telefonu", "Telefon numarası 10 ile 13 rakam içermeli (ör. 0532 123 45 67).");
  }
  if (input.has("dogum_tarihi")) {
    if (const auto date = input.date("dogum_tarihi", false)) f.birth_date = date_text(*date);
  }
  return f;
}

// Whether another student has `number` in the folded comparison. SQLite's
// lower() folds ASCII letters only, as fold_number does; the index on it
// (0004) is not UNIQUE, because numbers stored before this rule may differ
// in case alone and are kept until the user mends them.
bool number_taken(Db& db, const std::string& number, std::int64_t except_id) {
  auto row = db.query("SELECT 1 FROM students WHERE lower(student_no) = ? AND id <> ?", fold_number(number), except_id);
  return row.step();
}

// The archived student holding `number` (compared without case), when no
// student outside the archive holds it.
std::optional<Student> archived_holder(Db& db, const std::string& number) {
  std::optional<std::int64_t> found;
  auto rows = db.query("SELECT id, archived FROM students WHERE lower(student_no) = ?", fold_number(number));
  while (rows.step()) {
    if (rows.integer(1) == 0) return std::nullopt;
    found = rows.integer(0);
  }
  return found ? find_student(db, *found) : std::nullopt;
}

constexpr const char* ARCHIVED_NUMBER =
    "Bu numara arşivdeki bir öğrenciye ait. Yeni kayıt açmak yerine öğrenciyi arşivden çıkarabilirsiniz.";

std::int64_t insert_student(Db& db, const StudentFields& f) {
  db.run(
      "INSERT INTO students (student_no, first_name_enc, last_name_enc, class_name, guardian_name_enc, "
      "guardian_phone_enc, birth_date_enc, guardian_address_enc) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      f.number, seal(f.first_name), seal(f.last_name), f.class_name, seal(f.guardian_name), seal(f.guardian_phone),
      seal(f.birth_date), seal(f.guardian_address));
  const std::int64_t id = db.last_id();
  log_change(db, "ogrenci", id, "ekle",
             {"ogrenci_no", "ad", "soyad", "sinif", "veli_adi", "veli_telefonu", "veli_adresi", "dogum_tarihi"});
  return id;
}

}  // namespace

bool valid_class_name(const std::string& text) {
  const auto dash = text.find('-');
  if (dash == std::string::npos || dash + 2 != text.size()) return false;
  const std::string grade = text.substr(0, dash);
  const char letter = text[dash + 1];
  return (grade == "9" || grade == "10" || grade == "11" || grade == "12") && letter >= 'A' && letter <= 'Z';
}

Json student_json(const Student& s) {
  Json out;
  out["id"] = s.id;
  out["ogrenci_no"] = s.number;
  out["ad"] = s.first_name;
  out["soyad"] = s.last_name;
  out["sinif"] = s.class_name;
  out["veli_adi"] = s.guardian_name;
  out["veli_telefonu"] = s.guardian_phone;
  out["veli_adresi"] = s.guardian_address;
  out["dogum_tarihi"] = s.birth_date ? Json(*s.birth_date) : Json(nullptr);
  out["arsivde"] = s.archived;
  out["arsiv_nedeni"] = s.archive_reason ? Json(*s.archive_reason) : Json(nullptr);
  out["surum"] = s.surum;
  return out;
}

std::optional<Student> find_student(Db& db, std::int64_t id) {
  ensure_index(db);
  std::shared_lock lock(index().mutex);
  const auto found = index().rows.find(id);
  if (found == index().rows.end()) return std::nullopt;
  return found->second.student;
}

Student get_student(Db& db, std::int64_t id) {
  auto found = find_student(db, id);
  if (!found) throw not_found("Öğrenci");
  return *found;
}

std::vector<Student> list_students(Db& db, const StudentQuery& query) {
  ensure_index(db);
  const std::string needle = search_key(query.search);
  const std::string number_needle = fold_number(base::trim_space(query.search));
  std::vector<const Indexed*> hits;
  std::shared_lock lock(index().mutex);
  for (const auto& [id, row] : index().rows) {
    const Student& s = row.student;
    if (s.archived && !query.with_archived) continue;
    if (!query.class_name.empty() && s.class_name != query.class_name) continue;
    if (!needle.empty() && row.folded_name.find(needle) == std::string::npos &&
        row.folded_last.find(needle) == std::string::npos &&
        row.folded_number.find(number_needle) == std::string::npos) {
      continue;
    }
    hits.push_back(&row);
  }
  if (query.order == StudentOrder::by_name) {
    // Namesakes keep the class order among themselves.
    std::sort(hits.begin(), hits.end(), [](const Indexed* a, const Indexed* b) {
      if (a->name_order != b->name_order) return a->name_order < b->name_order;
      return class_less(a->student, b->student);
    });
  } else {
    std::sort(hits.begin(), hits.end(), [](const Indexed* a, const Indexed* b) { return class_less(a->student, b->student); });
  }
  std::vector<Student> out;
  out.reserve(hits.size());
  for (const Indexed* row : hits) out.push_back(row->student);
  return out;
}

Json number_clashes(Db& db) {
  ensure_index(db);
  std::map<std::string, std::vector<const Student*>> by_number;
  Json out = Json::array();
  std::shared_lock lock(index().mutex);
  for (const auto& [id, row] : index().rows) by_number[row.folded_number].push_back(&row.student);
  for (const auto& [number, students] : by_number) {
    if (students.size() < 2) continue;
    Json group = Json::array();
    for (const Student* s : students) {
      group.push_back(Json{{"id", s->id}, {"ogrenci_no", s->number}, {"ad", s->first_name}, {"soyad", s->last_name},
                           {"sinif", s->class_name}, {"arsivde", s->archived}});
    }
    out.push_back(std::move(group));
  }
  return out;
}

Json class_counts(Db& db) {
  ensure_index(db);
  std::map<std::string, int> counts;
  {
    std::shared_lock lock(index().mutex);
    for (const auto& [id, row] : index().rows) {
      if (!row.student.archived) ++counts[row.student.class_name];
    }
  }
  std::vector<std::pair<std::string, int>> sorted(counts.begin(), counts.end());
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    const int ga = grade_of(a.first), gb = grade_of(b.first);
    return ga != gb ? ga < gb : a.first < b.first;
  });
  Json list = Json::array();
  for (const auto& [name, count] : sorted) list.push_back(Json{{"sinif", name}, {"ogrenci_sayisi", count}});
  return Json{{"siniflar", list}};
}

Json create_student(Db& db, Input& input) {
  const StudentFields f = read_fields(input);
  input.finish();
  WriteTransaction transaction(db);
  if (const auto archived = archived_holder(db, f.number)) {
    throw ApiError(409, "arsivdeki_ogrenci", ARCHIVED_NUMBER, Json{{"ogrenci_no", ARCHIVED_NUMBER}},
                   Json{{"arsivdeki_ogrenci", student_json(*archived)}});
  }
  if (number_taken(db, f.number, 0)) {
    input.refuse("ogrenci_no", "Bu numarayla kayıtlı bir öğrenci zaten var.");
    input.finish();
  }
  const std::int64_t id = insert_student(db, f);
  transaction.commit();
  refresh(db, id);
  return student_json(get_student(db, id));
}

// Members left out keep their stored values; an optional one sent as null
// or "" is emptied.
Json update_student(Db& db, std::int64_t id, Input& input) {
  StudentFields f = read_fields(input);
  const std::int64_t surum = input.surum();
  input.finish();
  WriteTransaction transaction(db);
  check_version(db, "students", id, surum);
  auto row = db.query(std::string(STUDENT_COLUMNS) + " WHERE id = ?", id);
  if (!row.step()) throw not_found("Öğrenci");
  const Student stored = read_row(row);
  if (!input.present("veli_adi")) f.guardian_name = stored.guardian_name;
  if (!input.present("veli_telefonu")) f.guardian_phone = stored.guardian_phone;
  if (!input.present("veli_adresi")) f.guardian_address = stored.guardian_address;
  if (!input.present("dogum_tarihi")) f.birth_date = stored.birth_date;
  // A number that differs from another in case alone, stored before numbers
  // were compared without case, may be kept on an edit; it may not be taken
  // anew, and no two numbers may be equal byte for byte.
  const bool renumbered = fold_number(f.number) != fold_number(stored.number);
  auto same = db.query("SELECT 1 FROM students WHERE id <> ? AND student_no = ?", id, f.number);
  if (same.step() || (renumbered && number_taken(db, f.number, id))) {
    input.refuse("ogrenci_no", "Bu numarayla kayıtlı bir öğrenci zaten var.");
    input.finish();
  }
  db.run(
      "UPDATE students SET student_no = ?, first_name_enc = ?, last_name_enc = ?, class_name = ?, "
      "guardian_name_enc = ?, guardian_phone_enc = ?, birth_date_enc = ?, guardian_address_enc = ?, "
      "surum = surum + 1 WHERE id = ?",
      f.number, seal(f.first_name), seal(f.last_name), f.class_name, seal(f.guardian_name), seal(f.guardian_phone),
      seal(f.birth_date), seal(f.guardian_address), id);
  std::vector<std::string> fields{"ogrenci_no", "ad", "soyad", "sinif"};
  for (const char* member : {"veli_adi", "veli_telefonu", "veli_adresi", "dogum_tarihi"}) {
    if (input.present(member)) fields.emplace_back(member);
  }
  log_change(db, "ogrenci", id, "guncelle", fields);
  transaction.commit();
  refresh(db, id);
  return student_json(get_student(db, id));
}

Json archive_student(Db& db, std::int64_t id, Input& input) {
  const std::string reason = input.text("neden", true, 500);
  const std::int64_t surum = input.surum();
  input.finish();
  WriteTransaction transaction(db);
  check_version(db, "students", id, surum);
  db.run("UPDATE students SET archived = 1, archive_reason_enc = ?, surum = surum + 1 WHERE id = ?", seal(reason), id);
  log_change(db, "ogrenci", id, "arsivle", {"arsivde", "arsiv_nedeni"}, reason);
  transaction.commit();
  refresh(db, id);
  return student_json(get_student(db, id));
}

Json unarchive_student(Db& db, std::int64_t id, Input& input) {
  std::optional<std::string> reason = input.optional_text("neden", 500);
  if (reason && reason->empty()) reason.reset();  // no reason given: none logged
  const std::int64_t surum = input.surum();
  input.finish();
  WriteTransaction transaction(db);
  check_version(db, "students", id, surum);
  const Student stored = get_student(db, id);
  if (!stored.archived) throw ApiError(409, "arsivde_degil", "Bu öğrenci arşivde değil.");
  db.run("UPDATE students SET archived = 0, archive_reason_enc = NULL, surum = surum + 1 WHERE id = ?", id);
  log_edit(db, "ogrenci", id, "arsivden_cikar",
           Json{{"arsivde", true}, {"arsiv_nedeni", stored.archive_reason ? Json(*stored.archive_reason) : Json(nullptr)}},
           reason);
  transaction.commit();
  refresh(db, id);
  return student_json(get_student(db, id));
}

Json import_students(Db& db, Input& input, bool dry_run) {
  if (!input.has("satirlar") || !input.body().at("satirlar").is_array() || input.body().at("satirlar").empty()) {
    input.refuse("satirlar", "Aktarılacak en az bir satır olmalı.");
    input.finish();
  }
  const Json& rows = input.body().at("satirlar");
  Json row_errors = Json::array();
  std::vector<StudentFields> accepted;
  std::set<std::string> numbers;
  std::int64_t position = 0;
  for (const Json& row : rows) {
    ++position;
    const Json object = row.is_object() ? row : Json::object();
    const std::int64_t line =
        object.contains("satir") && object.at("satir").is_number_integer() ? object.at("satir").get<std::int64_t>()
                                                                            : position;
    Input one(object);
    StudentFields f = read_fields(one);
    if (!row.is_object()) one.refuse("satir", "Satır okunamadı.");
    if (one.ok() && !numbers.insert(fold_number(f.number)).second) {
      one.refuse("ogrenci_no", "Bu numara listede birden çok kez geçiyor.");
    }
    std::optional<Student> archived;
    if (one.ok() && (archived = archived_holder(db, f.number))) {
      // The row names a student who left and came back: the page offers to
      // take them out of the archive instead.
      row_errors.push_back(Json{{"satir", line}, {"alan", "ogrenci_no"}, {"mesaj", ARCHIVED_NUMBER},
                                {"kod", "arsivdeki_ogrenci"}, {"ogrenci_id", archived->id}});
      continue;
    }
    if (one.ok() && number_taken(db, f.number, 0)) {
      one.refuse("ogrenci_no", "Bu numarayla kayıtlı bir öğrenci zaten var.");
    }
    try {
      one.finish();
      accepted.push_back(std::move(f));
    } catch (const ApiError& error) {
      for (const auto& [field, message] : error.fields.items()) {
        row_errors.push_back(Json{{"satir", line}, {"alan", field}, {"mesaj", message}});
      }
    }
  }
  if (dry_run) {
    return Json{{"deneme", true}, {"eklenecek", row_errors.empty() ? accepted.size() : 0},
                {"satir_hatalari", std::move(row_errors)}};
  }
  if (!row_errors.empty()) {
    throw ApiError(400, "gecersiz",
                   "Listede hatalı satırlar var; hiçbir öğrenci eklenmedi. Satırları düzeltip yeniden deneyin.",
                   Json::object(), Json{{"satir_hatalari", row_errors}});
  }
  std::vector<std::int64_t> ids;
  {
    WriteTransaction transaction(db);
    for (const auto& f : accepted) {
      // Another writer may have taken a number since the check above.
      if (number_taken(db, f.number, 0)) {
        throw ApiError(400, "gecersiz", "Listede hatalı satırlar var; hiçbir öğrenci eklenmedi.", Json::object(),
                       Json{{"satir_hatalari", Json::array({Json{{"satir", 0},
                                                                 {"alan", "ogrenci_no"},
                                                                 {"mesaj", "Bu numarayla kayıtlı bir öğrenci zaten var."}}})}});
      }
      ids.push_back(insert_student(db, f));
    }
    transaction.commit();
  }
  for (const auto id : ids) refresh(db, id);
  return Json{{"eklenen", ids.size()}};
}

void forget_student_index() {
  std::unique_lock lock(index().mutex);
  index().rows.clear();
  index().file.clear();
}

}  // namespace records
