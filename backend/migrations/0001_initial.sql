-- The school, its students and the incidents recorded about them.

CREATE TABLE app_setup (
    key   TEXT PRIMARY KEY,
    value TEXT NOT NULL
);

CREATE TABLE school (
    id            INTEGER PRIMARY KEY CHECK (id = 1),
    name          TEXT NOT NULL,
    academic_year TEXT NOT NULL
);

CREATE TABLE students (
    id             INTEGER PRIMARY KEY,
    student_no     TEXT NOT NULL UNIQUE,
    first_name     TEXT NOT NULL,
    last_name      TEXT NOT NULL,
    class_name     TEXT NOT NULL,
    guardian_name  TEXT,
    guardian_phone TEXT,
    created_at     TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE TABLE incidents (
    id          INTEGER PRIMARY KEY,
    student_id  INTEGER NOT NULL REFERENCES students (id) ON DELETE CASCADE,
    occurred_on TEXT NOT NULL,
    category    TEXT NOT NULL,
    description TEXT NOT NULL,
    reported_by TEXT,
    created_at  TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);

CREATE INDEX incidents_by_student ON incidents (student_id, occurred_on);
