-- The level of each behaviour, and how the board decided.
--
-- Ortaöğretim Kurumları Yönetmeliği (Resmî Gazete 7 Eylül 2013, sayı 28758):
-- 164 lists the behaviours by the sanction they call for, in four levels
-- (164/1 kınama, 164/2 okuldan kısa süreli uzaklaştırma, 164/3 okul
-- değiştirme, 164/4 örgün eğitim dışına çıkarma). The board may give no
-- harsher sanction than the behaviour's level; a lighter one rests on the
-- considerations of 165, which the decision records.
--
-- The level is the position of the behaviour's own sanction, so an entry
-- added later under any of the four paragraphs carries its level too.
ALTER TABLE behaviours ADD COLUMN level INTEGER NOT NULL DEFAULT 0;
UPDATE behaviours SET level = (SELECT position FROM sanctions WHERE sanctions.code = behaviours.sanction_code);

-- The ground of a lighter sanction (sealed: it speaks of the student).
ALTER TABLE decisions ADD COLUMN mitigation_enc TEXT;
-- The vote (185): unanimous or by majority, with each dissent and its
-- reason as a sealed JSON list [{"uye","gerekce"}]. Decisions made before
-- the vote was recorded have none.
ALTER TABLE decisions ADD COLUMN vote TEXT CHECK (vote IN ('oy_birligi', 'oy_coklugu'));
ALTER TABLE decisions ADD COLUMN dissents_enc TEXT;
