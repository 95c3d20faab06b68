-- The discipline records: school settings, students, incidents, the case of
-- each student in an incident, board meetings and decisions, corrections and
-- the change log, with the catalogue of sanctions and behaviours as data.
--
-- No API ever wrote the first tables, so they are replaced here. Columns
-- ending in "_enc" hold Fernet tokens under the data key; nothing personal
-- is stored in clear.

DROP TABLE IF EXISTS disciplinary_actions;
DROP TABLE IF EXISTS incidents;
DROP TABLE IF EXISTS students;
DROP TABLE IF EXISTS school;

CREATE TABLE school (
    id            INTEGER PRIMARY KEY CHECK (id = 1),
    name          TEXT NOT NULL,
    academic_year TEXT NOT NULL,
    principal     TEXT NOT NULL DEFAULT '',
    deputy        TEXT NOT NULL DEFAULT '',
    province      TEXT NOT NULL DEFAULT '',
    district      TEXT NOT NULL DEFAULT '',
    board_json    TEXT NOT NULL DEFAULT '[]',
    surum         INTEGER NOT NULL DEFAULT 1
);

CREATE TABLE holidays (
    day         TEXT PRIMARY KEY,
    description TEXT NOT NULL DEFAULT ''
);

-- The catalogue: sanctions with their approving authority and appeal body,
-- and the behaviours that call for each sanction. "article" cites the
-- regulation on secondary schools (Resmî Gazete 1/9/2018, 30522).
CREATE TABLE sanctions (
    code          TEXT PRIMARY KEY,
    position      INTEGER NOT NULL,
    name          TEXT NOT NULL,
    article       TEXT NOT NULL,
    has_days      INTEGER NOT NULL DEFAULT 0,
    days_min      INTEGER,
    days_max      INTEGER,
    approver      TEXT NOT NULL,
    approver_article TEXT NOT NULL,
    appeal_body   TEXT NOT NULL,
    appeal_article TEXT NOT NULL,
    community_service_allowed INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE behaviours (
    code          TEXT PRIMARY KEY,
    position      INTEGER NOT NULL,
    sanction_code TEXT NOT NULL REFERENCES sanctions (code),
    article       TEXT NOT NULL,
    text          TEXT NOT NULL
);

CREATE TABLE students (
    id              INTEGER PRIMARY KEY,
    student_no      TEXT NOT NULL UNIQUE,
    first_name_enc  TEXT NOT NULL,
    last_name_enc   TEXT NOT NULL,
    class_name      TEXT NOT NULL,
    guardian_name_enc  TEXT,
    guardian_phone_enc TEXT,
    birth_date_enc  TEXT,
    archived        INTEGER NOT NULL DEFAULT 0,
    archive_reason_enc TEXT,
    surum           INTEGER NOT NULL DEFAULT 1,
    created_at      TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);
CREATE INDEX students_by_class ON students (class_name, student_no);

CREATE TABLE incidents (
    id              INTEGER PRIMARY KEY,
    occurred_on     TEXT NOT NULL,
    occurred_at     TEXT,
    place_enc       TEXT NOT NULL,
    description_enc TEXT NOT NULL,
    reporter_enc    TEXT NOT NULL,
    witnesses_enc   TEXT NOT NULL,
    behaviour_code  TEXT REFERENCES behaviours (code),
    behaviour_text_enc TEXT,
    surum           INTEGER NOT NULL DEFAULT 1,
    created_at      TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);
CREATE INDEX incidents_by_day ON incidents (occurred_on);

CREATE TABLE board_meetings (
    id             INTEGER PRIMARY KEY,
    held_on        TEXT NOT NULL,
    attendees_enc  TEXT NOT NULL,
    created_at     TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE TABLE cases (
    id                 INTEGER PRIMARY KEY,
    incident_id        INTEGER NOT NULL REFERENCES incidents (id),
    student_id         INTEGER NOT NULL REFERENCES students (id),
    stage              TEXT NOT NULL,
    defence_requested_on TEXT,
    defence_due        TEXT,
    defence_on         TEXT,
    defence_text_enc   TEXT,
    defence_not_given  INTEGER NOT NULL DEFAULT 0,
    notified_on        TEXT,
    notify_method      TEXT,
    notify_receiver_enc TEXT,
    appeal_due         TEXT,
    appeal_on          TEXT,
    appeal_by          TEXT,
    appeal_result      TEXT,
    appeal_result_on   TEXT,
    appeal_note_enc    TEXT,
    final_on           TEXT,
    surum              INTEGER NOT NULL DEFAULT 1,
    UNIQUE (incident_id, student_id)
);
CREATE INDEX cases_by_student ON cases (student_id);
CREATE INDEX cases_by_stage ON cases (stage);

CREATE TABLE decisions (
    id               INTEGER PRIMARY KEY,
    case_id          INTEGER NOT NULL UNIQUE REFERENCES cases (id),
    meeting_id       INTEGER NOT NULL REFERENCES board_meetings (id),
    decided_on       TEXT NOT NULL,
    sanction_code    TEXT REFERENCES sanctions (code),
    days             INTEGER,
    community_service INTEGER NOT NULL DEFAULT 0,
    reason_enc       TEXT NOT NULL,
    approver         TEXT,
    approved_on      TEXT,
    appeal_body      TEXT
);
CREATE INDEX decisions_by_meeting ON decisions (meeting_id);

-- A correction keeps the value it replaced and the reason.
CREATE TABLE corrections (
    id            INTEGER PRIMARY KEY,
    case_id       INTEGER NOT NULL REFERENCES cases (id),
    field         TEXT NOT NULL,
    old_value_enc TEXT NOT NULL,
    new_value_enc TEXT NOT NULL,
    reason_enc    TEXT NOT NULL,
    made_at       TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);
CREATE INDEX corrections_by_case ON corrections (case_id);

CREATE TABLE change_log (
    id         INTEGER PRIMARY KEY,
    at         TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    table_name TEXT NOT NULL,
    record_id  INTEGER NOT NULL,
    action     TEXT NOT NULL,
    fields     TEXT NOT NULL,
    reason_enc TEXT
);
CREATE INDEX change_log_by_record ON change_log (table_name, record_id);

-- These are legal files: decisions, notifications (kept on the case), their
-- corrections and the change log are never deleted.
CREATE TRIGGER decisions_kept BEFORE DELETE ON decisions
BEGIN SELECT RAISE(ABORT, 'decisions are never deleted'); END;
CREATE TRIGGER cases_kept BEFORE DELETE ON cases
BEGIN SELECT RAISE(ABORT, 'cases are never deleted'); END;
CREATE TRIGGER corrections_kept BEFORE DELETE ON corrections
BEGIN SELECT RAISE(ABORT, 'corrections are never deleted'); END;
CREATE TRIGGER corrections_unchanged BEFORE UPDATE ON corrections
BEGIN SELECT RAISE(ABORT, 'corrections are never changed'); END;
CREATE TRIGGER change_log_kept BEFORE DELETE ON change_log
BEGIN SELECT RAISE(ABORT, 'the change log is never deleted'); END;
CREATE TRIGGER change_log_unchanged BEFORE UPDATE ON change_log
BEGIN SELECT RAISE(ABORT, 'the change log is never changed'); END;

-- Sanctions (163/1), their approval (163/2 and 169/2) and appeal (169/3).
INSERT INTO sanctions (code, position, name, article, has_days, days_min, days_max, approver, approver_article,
                       appeal_body, appeal_article, community_service_allowed) VALUES
 ('kinama', 1, 'Kınama', '163/1-a', 0, NULL, NULL, 'Okul müdürü', '163/2-a',
  'İlçe öğrenci disiplin kurulu', '169/3', 1),
 ('kisa_sureli_uzaklastirma', 2, 'Okuldan kısa süreli uzaklaştırma', '163/1-b', 1, 1, 5, 'Okul müdürü', '163/2-a',
  'İlçe öğrenci disiplin kurulu', '169/3', 0),
 ('okul_degistirme', 3, 'Okul değiştirme', '163/1-c', 0, NULL, NULL, 'İlçe öğrenci disiplin kurulu', '163/2-b',
  'İl öğrenci disiplin kurulu', '169/3', 0),
 ('orgun_egitim_disi', 4, 'Örgün eğitim dışına çıkarma', '163/1-ç', 0, NULL, NULL, 'İl öğrenci disiplin kurulu',
  '163/2-c', 'Öğrenci üst disiplin kurulu', '169/3', 0);

-- Behaviours that call for kınama (164/1), in short form.
INSERT INTO behaviours (code, position, sanction_code, article, text) VALUES
 ('164-1-a', 1, 'kinama', '164/1-a', 'Okulu, okulun eşyasını ya da çevresini kirletme'),
 ('164-1-b', 2, 'kinama', '164/1-b', 'Yapmakla yükümlü olduğu görevleri yerine getirmeme'),
 ('164-1-c', 3, 'kinama', '164/1-c', 'Kılık ve kıyafet kurallarına uymama'),
 ('164-1-ç', 4, 'kinama', '164/1-ç', 'Tütün ya da tütün ürünü bulundurma veya kullanma'),
 ('164-1-d', 5, 'kinama', '164/1-d', 'Başkasının eşyasını izin almadan alma ya da kullanma'),
 ('164-1-e', 6, 'kinama', '164/1-e', 'Yalan söyleme'),
 ('164-1-f', 7, 'kinama', '164/1-f',
  'Okula geldiği hâlde özürsüz olarak derslere, törenlere, etkinliklere ya da pansiyon etüdüne katılmama, geç katılma veya erken ayrılma'),
 ('164-1-g', 8, 'kinama', '164/1-g',
  'Kütüphane, atölye, laboratuvar, pansiyon ya da başka bölümlerden aldığı araç ve malzemeyi eksik verme veya kötü kullanma'),
 ('164-1-ğ', 9, 'kinama', '164/1-ğ', 'Kaba ya da saygısız davranma'),
 ('164-1-h', 10, 'kinama', '164/1-h', 'Dersin ya da ders dışı eğitim etkinliklerinin akışını bozacak davranış'),
 ('164-1-ı', 11, 'kinama', '164/1-ı', 'Kopya çekme ya da çekilmesine yardım etme');
