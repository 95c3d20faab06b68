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
 ('164-1-ı', 11, 'kinama', '164/1-ı', 'Kopya çekme ya da çekilmesine yardım etme'),
 ('164-1-i', 12, 'kinama', '164/1-i', 'Yatılı okulda, okul yönetiminin koyduğu pansiyon kurallarına uymama'),
 ('164-1-j', 13, 'kinama', '164/1-j',
  'Müstehcen ya da yasak araç, gereç veya dokümanı okula ya da okula bağlı yerlere getirme veya yanında bulundurma'),
 ('164-1-k', 14, 'kinama', '164/1-k', 'Kumar oynamaya yarayan araç, gereç ya da doküman bulundurma'),
 ('164-1-l', 15, 'kinama', '164/1-l', 'Bilişim araçlarını öğretmenler kurulunun belirlediği kurallara aykırı kullanma'),
 ('164-1-m', 16, 'kinama', '164/1-m', 'Alınan sağlık ve güvenlik önlemlerine uymama'),
 ('164-1-n', 17, 'kinama', '164/1-n',
  'Ders sırasında, öğretmenin bilgisi ve denetimi dışında bilişim aracını açık tutup dersin akışını bozma'),
 ('164-1-o', 18, 'kinama', '164/1-o',
  'Teneffüste ya da öğle arasında, okul yönetiminin izni olmadan eğitim ortamında bilişim aracı bulundurma veya kullanma'),
 ('164-1-ö', 19, 'kinama', '164/1-ö', 'Okul yönetiminin izni olmadan okulla ilgisi olmayan kişileri okula getirme');

-- Behaviours that call for okuldan kısa süreli uzaklaştırma (164/2). Item f was
-- repealed, so the letters go from e to g.
INSERT INTO behaviours (code, position, sanction_code, article, text) VALUES
 ('164-2-a', 20, 'kisa_sureli_uzaklastirma', '164/2-a',
  'Yönetici, öğretmen, çalışan, öğrenci ya da eğitim ortamındaki başka birine sözle, davranışla veya sosyal medyada hakaret etme ya da onu tehdit etme; hakareti paylaşma veya başkalarını hakarete kışkırtma'),
 ('164-2-b', 21, 'kisa_sureli_uzaklastirma', '164/2-b',
  'Pansiyonun düzenini bozma, pansiyonu terk etme ya da geceyi izinsiz dışarıda geçirme'),
 ('164-2-c', 22, 'kisa_sureli_uzaklastirma', '164/2-c',
  'Kişi ya da grupları dil, ırk, cinsiyet, siyasi düşünce, felsefi veya dinî inanç yüzünden ayırmaya, kınamaya, kötülemeye yönelik davranış ya da ayrımcılığı körükleyen sembol taşıma'),
 ('164-2-ç', 23, 'kisa_sureli_uzaklastirma', '164/2-ç',
  'Okul binasında ya da eklentilerinde izinsiz gösteri, etkinlik veya toplantı düzenleme ya da bunlara katılma'),
 ('164-2-d', 24, 'kisa_sureli_uzaklastirma', '164/2-d', 'Hangi ortamda olursa olsun kumar oynama veya oynatma'),
 ('164-2-e', 25, 'kisa_sureli_uzaklastirma', '164/2-e',
  'Okul kurallarının uygulanmasına ya da öğrencilere verilen görevlerin yapılmasına engel olma'),
 ('164-2-g', 26, 'kisa_sureli_uzaklastirma', '164/2-g',
  'Siyasi, ideolojik, müstehcen ya da yasak araç, gereç veya dokümanı paylaşma, dağıtma, duvara ya da başka yerlere asma veya yazma; bunun için bilişim araçlarını, okulun araç-gerecini ya da eklentilerini kullanma'),
 ('164-2-ğ', 27, 'kisa_sureli_uzaklastirma', '164/2-ğ',
  'Bilişim araçları ya da sosyal medya yoluyla eğitim ve öğretime, kişilere veya kurumlara zarar verme'),
 ('164-2-h', 28, 'kisa_sureli_uzaklastirma', '164/2-h',
  'Okula geldiği hâlde özürsüz olarak eğitim ve öğretim faaliyetlerine, törenlere ya da sosyal etkinliklere katılmamayı, geç katılmayı veya erken ayrılmayı alışkanlık hâline getirme'),
 ('164-2-ı', 29, 'kisa_sureli_uzaklastirma', '164/2-ı', 'Kavga etme ya da başkasına fiilî şiddet uygulama'),
 ('164-2-i', 30, 'kisa_sureli_uzaklastirma', '164/2-i',
  'Okul binasına, eklentilerine, donanımına ya da arkadaşlarının araç-gerecine siyasi, ideolojik veya müstehcen amaçlı yazı yazma, resim ya da sembol çizme'),
 ('164-2-j', 31, 'kisa_sureli_uzaklastirma', '164/2-j', 'Toplu kopya çekme ya da çekilmesine yardım etme'),
 ('164-2-k', 32, 'kisa_sureli_uzaklastirma', '164/2-k', 'Sarhoşluk veren zararlı madde bulundurma veya kullanma'),
 ('164-2-l', 33, 'kisa_sureli_uzaklastirma', '164/2-l',
  'Millî ve manevi değerlere, genel ahlaka ve adaba aykırı tutum ve davranış'),
 ('164-2-m', 34, 'kisa_sureli_uzaklastirma', '164/2-m',
  'Okul personelinin taşınır ya da taşınmaz malına zarar verme veya malını tahrip etme'),
 ('164-2-n', 35, 'kisa_sureli_uzaklastirma', '164/2-n',
  'Okul yöneticilerinin, öğretmenlerin, çalışanların ya da öğrencilerin görüntüsünü izinsiz çekme, kaydetme veya paylaşma'),
 ('164-2-o', 36, 'kisa_sureli_uzaklastirma', '164/2-o',
  'Okulu, pansiyonu ya da eklentilerini kurallar dışında kullanma veya pansiyonda izinsiz kalma'),
 ('164-2-ö', 37, 'kisa_sureli_uzaklastirma', '164/2-ö',
  'Yinelenen davranışlarla başka bir öğrencinin sosyal ya da duygusal gelişimini olumsuz etkileyen akran zorbalığı');

-- Behaviours that call for okul değiştirme (164/3).
INSERT INTO behaviours (code, position, sanction_code, article, text) VALUES
 ('164-3-a', 38, 'okul_degistirme', '164/3-a',
  'Türk Bayrağına ya da ülkeyi, milleti ve devleti temsil eden sembollere saygısızlık'),
 ('164-3-b', 39, 'okul_degistirme', '164/3-b',
  'Millî ve manevi değerleri söz, yazı, resim ya da başka bir yolla aşağılama; bu değerlere küfür veya hakaret etme'),
 ('164-3-c', 40, 'okul_degistirme', '164/3-c', 'Okul çalışanlarının görevlerini yapmasına engel olma'),
 ('164-3-ç', 41, 'okul_degistirme', '164/3-ç', 'Hırsızlık yapma, yaptırma ya da hırsızlığa yardım etme'),
 ('164-3-d', 42, 'okul_degistirme', '164/3-d',
  'Okulla ilişkisi olmayan kişileri okulda ya da eklentilerinde barındırma'),
 ('164-3-e', 43, 'okul_degistirme', '164/3-e',
  'Resmî belgede değişiklik yapma; sahte belge düzenleme, kullanma ya da başkalarının bundan yararlanmasını sağlama'),
 ('164-3-f', 44, 'okul_degistirme', '164/3-f',
  'Okul sınırları içindeki bir yeri izinsiz olarak eğitim ve öğretim dışı amaçlarla kullanma ya da kullanılmasına yardım etme'),
 ('164-3-g', 45, 'okul_degistirme', '164/3-g', 'Okulun taşınır ya da taşınmaz mallarına zarar verme'),
 ('164-3-ğ', 46, 'okul_degistirme', '164/3-ğ',
  'Ders, sınav, uygulama ya da başka faaliyetlerin yapılmasını engelleme veya arkadaşlarını buna kışkırtma'),
 ('164-3-h', 47, 'okul_degistirme', '164/3-h',
  'Eğitim ortamına yaralayıcı ya da öldürücü silah, patlayıcı madde veya herhangi bir alet getirme ya da bulundurma'),
 ('164-3-ı', 48, 'okul_degistirme', '164/3-ı', 'Zor kullanarak ya da tehditle kopya çekme veya çekilmesini sağlama'),
 ('164-3-i', 49, 'okul_degistirme', '164/3-i', 'Bağımlılık yapan zararlı madde bulundurma veya kullanma'),
 ('164-3-j', 50, 'okul_degistirme', '164/3-j', 'Sınava yerine başkasını sokma ya da başkasının yerine sınava girme'),
 ('164-3-k', 51, 'okul_degistirme', '164/3-k',
  'Eğitim ortamında siyasi ya da ideolojik amaçlı eylem düzenleme, başkalarını buna kışkırtma veya düzenlenen eyleme katılma'),
 ('164-3-l', 52, 'okul_degistirme', '164/3-l',
  'Siyasi partilere ve yan kuruluşlarına, derneklere, sendikalara ya da benzeri kuruluşlara üye olma, üye kaydetme, para toplama veya bağışa zorlama'),
 ('164-3-m', 53, 'okul_degistirme', '164/3-m',
  'Bilişim araçları ya da sosyal medya yoluyla eğitim ve öğretimi engelleme veya kişilere ağır maddi ve manevi zarar verme'),
 ('164-3-n', 54, 'okul_degistirme', '164/3-n',
  'İzin almadan okulla ilgili bilgi verme, basın toplantısı yapma, bildiri yayımlama veya dağıtma, faaliyet düzenleme ya da böyle bir faaliyette etkin rol alma'),
 ('164-3-o', 55, 'okul_degistirme', '164/3-o',
  'Bir kişiyi ya da grubu suç sayılan bir eylemi yapmaya veya böyle bir eyleme katılmaya, yalan bildirime ya da suçu üstlenmeye zorlama'),
 ('164-3-ö', 56, 'okul_degistirme', '164/3-ö',
  'Zor kullanarak başkasının malına ya da eşyasına el koyma veya başkalarını buna zorlama'),
 ('164-3-p', 57, 'okul_degistirme', '164/3-p',
  'Genel ahlaka ve adaba aykırı tutum ve davranışı alışkanlık hâline getirme'),
 ('164-3-r', 58, 'okul_degistirme', '164/3-r',
  'Kişilere, arkadaşlara ya da okul çalışanlarına sözle veya davranışla sarkıntılık etme, iftira atma, başkalarını buna kışkırtma ya da zorlama; bunları sosyal medyada paylaşma veya yayma'),
 ('164-3-s', 59, 'okul_degistirme', '164/3-s',
  'Pansiyonun düzenini bozmayı, pansiyonu terk etmeyi ve geceyi izinsiz dışarıda geçirmeyi alışkanlık hâline getirme'),
 ('164-3-ş', 60, 'okul_degistirme', '164/3-ş', 'Kesici, delici, yaralayıcı ya da benzeri aletlerle kendine zarar verme');

-- Behaviours that call for örgün eğitim dışına çıkarma (164/4).
INSERT INTO behaviours (code, position, sanction_code, article, text) VALUES
 ('164-4-a', 61, 'orgun_egitim_disi', '164/4-a',
  'Türk Bayrağına ya da ülkeyi, milleti ve devleti temsil eden sembollere hakaret'),
 ('164-4-b', 62, 'orgun_egitim_disi', '164/4-b',
  'Devletin ülkesi ve milletiyle bölünmez bütünlüğü ilkesine aykırı miting, forum, direniş, yürüyüş, boykot ya da işgal gibi bireysel veya toplu eylem düzenleme, buna kışkırtma, böyle bir eyleme etkin katılma ya da katılmaya zorlama'),
 ('164-4-c', 63, 'orgun_egitim_disi', '164/4-c',
  'Kişi ya da grupları dil, ırk, cinsiyet, siyasi düşünce, felsefi veya dinî inanç yüzünden ayırmaya, kınamaya, kötülemeye yönelik bölücü ve yıkıcı toplu eylem düzenleme, bu eyleme katılma ya da örgütlenmesinde yer alma'),
 ('164-4-ç', 64, 'orgun_egitim_disi', '164/4-ç',
  'Kurul ve komisyonların çalışmasını tehditle ya da zor kullanarak engelleme'),
 ('164-4-d', 65, 'orgun_egitim_disi', '164/4-d', 'Bağımlılık yapan zararlı maddelerin ticaretini yapma'),
 ('164-4-e', 66, 'orgun_egitim_disi', '164/4-e',
  'Güvenlik güçlerinin aradığı kişileri okulda ya da eklentilerinde saklama veya barındırma'),
 ('164-4-f', 67, 'orgun_egitim_disi', '164/4-f', 'Eğitim ve öğretim ortamını işgal etme'),
 ('164-4-g', 68, 'orgun_egitim_disi', '164/4-g',
  'Okul içinde ya da dışında, tek başına veya toplu olarak okulun yönetici, öğretmen, eğitici personel, memur ya da diğer personeline saldırma; böyle bir saldırıyı düzenleme veya kışkırtma'),
 ('164-4-ğ', 69, 'orgun_egitim_disi', '164/4-ğ',
  'Okul çalışanlarının görevini yapmasını engellemek için fiilî saldırıda bulunma ya da başkalarını buna kışkırtma'),
 ('164-4-h', 70, 'orgun_egitim_disi', '164/4-h', 'Okulun taşınır ya da taşınmaz mallarını kasten tahrip etme'),
 ('164-4-ı', 71, 'orgun_egitim_disi', '164/4-ı',
  'Yaralayıcı ya da öldürücü alet, silah, patlayıcı madde veya fiziki güç kullanarak birini yaralamaya kalkışma, yaralama, öldürme ya da maddi veya manevi zarara yol açma'),
 ('164-4-i', 72, 'orgun_egitim_disi', '164/4-i',
  'Bir ya da birkaç kişiye hangi sebeple olursa olsun eziyet etme, işkence yapma veya yaptırma; cinsel istismar ya da kanunların bu konuda suç saydığı fiilleri işleme'),
 ('164-4-j', 73, 'orgun_egitim_disi', '164/4-j',
  'Çete kurma ya da çetede yer alma, yol kesme, adam kaçırma, kapkaç veya gasp yapma, fidye ya da haraç alma'),
 ('164-4-k', 74, 'orgun_egitim_disi', '164/4-k',
  'Yasa dışı örgüt ve kuruluşların siyasi ve ideolojik görüşleri doğrultusunda propaganda yapma, eylem düzenleme, buna kışkırtma veya etkin katılma; bu kuruluşlara üye olma, üye kaydetme, para toplama ya da bağışa zorlama'),
 ('164-4-l', 75, 'orgun_egitim_disi', '164/4-l',
  'Bilişim araçları ya da sosyal medya yoluyla bölücü, yıkıcı, ahlak dışı veya şiddeti özendiren sesli, yazılı ya da görüntülü içerik oluşturma, çoğaltma, yayma veya ticaretini yapma');
