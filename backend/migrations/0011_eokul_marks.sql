-- The day a decision in force was entered into e-Okul. A decision is
-- entered once it is final; none before this migration was marked.
ALTER TABLE decisions ADD COLUMN eokul_on TEXT;
