-- Toplum hizmeti as an outcome of its own. The regulation (Ortaöğretim
-- Kurumları Yönetmeliği, Resmî Gazete 7 Eylül 2013, sayı 28758, 163/1) lets
-- the board give it in place of kınama, never beside it, so a decision holds
-- one or the other. It stands where kınama stands: the okul müdürü approves
-- it and the ilçe öğrenci disiplin kurulu hears its appeal, as for the
-- sanction it replaces.
--
-- A decision stored as kınama with the old community-service flag becomes
-- this outcome; the details were never asked for, so they stay empty until
-- the school fills them in. Each conversion is written to the change log.

INSERT INTO sanctions (code, position, name, article, has_days, days_min, days_max, approver, approver_article,
                       appeal_body, appeal_article, community_service_allowed) VALUES
 ('toplum_hizmeti', 1, 'Toplum hizmeti', '163/1', 0, NULL, NULL, 'Okul müdürü', '163/2-a',
  'İlçe öğrenci disiplin kurulu', '169/3', 0);

-- No sanction is given "with" community service any more.
UPDATE sanctions SET community_service_allowed = 0;

-- What was ordered: the activity, the place or unit, how long, and the
-- teacher who follows it; sealed as one JSON object like the other free texts.
ALTER TABLE decisions ADD COLUMN community_service_enc TEXT;

INSERT INTO change_log (table_name, record_id, action, fields)
SELECT 'karar', id, 'toplum_hizmeti_ayrildi', 'ceza_kodu,toplum_hizmeti'
  FROM decisions WHERE sanction_code = 'kinama' AND community_service = 1;
INSERT INTO change_log (table_name, record_id, action, fields)
SELECT 'vaka', case_id, 'toplum_hizmeti_ayrildi', 'karar.ceza_kodu,karar.toplum_hizmeti'
  FROM decisions WHERE sanction_code = 'kinama' AND community_service = 1;

UPDATE decisions SET sanction_code = 'toplum_hizmeti', community_service = 0
 WHERE sanction_code = 'kinama' AND community_service = 1;
