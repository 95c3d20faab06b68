-- The school's own step after an appeal (169/3 of the Ortaöğretim Kurumları
-- Yönetmeliği, Resmî Gazete 7 Eylül 2013, sayı 28758): it forwards the appeal
-- with its opinion to the appeal body within 5 business days, counted from the
-- appeal's own date. The deadline is kept beside the case; the day it was
-- forwarded and the opinion sent are recorded.
ALTER TABLE cases ADD COLUMN forward_due TEXT;
ALTER TABLE cases ADD COLUMN forwarded_on TEXT;
ALTER TABLE cases ADD COLUMN forward_opinion_enc TEXT;
