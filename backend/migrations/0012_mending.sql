-- An edit keeps what it replaced: the old values of the fields it changed,
-- sealed as one text because they may be personal (a witness, a reason).
ALTER TABLE change_log ADD COLUMN old_values_enc TEXT;
-- A student added to an incident by mistake is withdrawn before the board
-- decides: the case stays, at stage 'geri_alindi', with the day and the
-- reason (sealed: it may name people).
ALTER TABLE cases ADD COLUMN withdrawn_on TEXT;
ALTER TABLE cases ADD COLUMN withdrawal_reason_enc TEXT;
