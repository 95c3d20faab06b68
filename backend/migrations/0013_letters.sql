-- Outgoing letters and their numbers. The number of a letter is the
-- school's institution code and a sequence that runs through one academic
-- year, shared by every letter the school sends. A letter keeps the number
-- it was first printed with; a number is never given twice, even if the
-- institution code changes later, so the code is kept with the letter.
ALTER TABLE school ADD COLUMN institution_code TEXT NOT NULL DEFAULT '';

-- The guardian's postal address, sealed like the other personal fields.
ALTER TABLE students ADD COLUMN guardian_address_enc TEXT;

CREATE TABLE letters (
    id               INTEGER PRIMARY KEY,
    case_id          INTEGER NOT NULL REFERENCES cases (id),
    kind             TEXT NOT NULL,
    academic_year    TEXT NOT NULL,
    number           INTEGER NOT NULL CHECK (number > 0),
    institution_code TEXT NOT NULL,
    issued_on        TEXT NOT NULL,
    UNIQUE (case_id, kind),
    UNIQUE (academic_year, number)
);

-- A number once given is part of the school's correspondence register.
CREATE TRIGGER letters_never_change BEFORE UPDATE ON letters
BEGIN
    SELECT RAISE(ABORT, 'letters are append-only');
END;
CREATE TRIGGER letters_never_deleted BEFORE DELETE ON letters
BEGIN
    SELECT RAISE(ABORT, 'letters are append-only');
END;
