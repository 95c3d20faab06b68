// The printed documents of a case and the student's file. Every sentence of
// them lives here; the print view only lays the parts out. Each builder takes
// the school's settings and what the service serves (the case with its
// letter number, the catalogue's articles) and returns
// {title, heading, sayi, date, konu, to, basis, paragraphs, table, signatures,
//  signers, olur, receipt}.
//
// The layout follows the rules for official correspondence: the sender's
// heading centred (T.C., the governorship or district governorship, the
// school's Müdürlüğü), "Sayı:" on the left with the date on its right, then
// "Konu:", the addressee, the text, and the signer's name and title on the
// right. Dates a person reads are dd.mm.yyyy.
import { formatDate } from "./dates.js";

export { DOCUMENTS } from "./doctitles.js";

const REGULATION = "Millî Eğitim Bakanlığı Ortaöğretim Kurumları Yönetmeliği";
const BOARD = "Okul Öğrenci Ödül ve Disiplin Kurulu";
// The sanctions the principal approves (163/2-a); the heavier ones go to the
// district or provincial board, which the decision says.
const PRINCIPAL_APPROVES = new Set(["kinama", "kisa_sureli_uzaklastirma"]);
const SENT_ON = {
  okul_degistirme: "ilçe öğrenci disiplin kuruluna",
  orgun_egitim_disi: "il öğrenci disiplin kuruluna"
};
const ROLES = {
  baskan: "Kurul Başkanı",
  mudur_yardimcisi: "Müdür Yardımcısı",
  ogretmen: "Öğretmen Üye",
  onur_kurulu_ikinci_baskani: "Öğrenci Onur Kurulu İkinci Başkanı",
  veli: "Veli Üye"
};

const upper = (text) => String(text || "").trim().toLocaleUpperCase("tr-TR");
const lower = (text) => String(text || "").trim().toLocaleLowerCase("tr-TR");
const fullName = (student) => `${student?.ad ?? ""} ${student?.soyad ?? ""}`.trim();

// A school of the central district writes under the governorship; any other
// under its district governorship.
export function heading(school) {
  const lines = ["T.C."];
  const district = String(school.ilce || "").trim();
  if (!district || lower(district) === "merkez") {
    if (school.il) lines.push(`${upper(school.il)} VALİLİĞİ`);
  } else {
    lines.push(`${upper(district)} KAYMAKAMLIĞI`);
  }
  if (school.ad) lines.push(`${String(school.ad).trim()} Müdürlüğü`);
  return lines;
}

// "<kurum kodu>-<sıra>" once the server gave the letter its number; until
// then the place shows that the number comes with the first print.
function sayi(letter) {
  return letter?.sayi || "(ilk yazdırmada verilir)";
}

// The regulation and the articles the letter applies.
function basis(...articles) {
  const cited = articles.filter(Boolean);
  return cited.length ? `Dayanak: ${REGULATION}, madde ${cited.join(", ")}.` : `Dayanak: ${REGULATION}.`;
}

function principal(school) {
  return { name: school.mudur || "", role: "Okul Müdürü" };
}

function studentTable(student) {
  return [
    ["Adı soyadı", fullName(student)],
    ["Sınıfı", student?.sinif ?? ""],
    ["Numarası", student?.ogrenci_no ?? ""]
  ];
}

// The service gives a catalogue behaviour's text with its article in front
// ("164/1-a Okulu ... kirletme"); the letter names the article once.
function behaviourClause(incident) {
  let text = String(incident.davranis_metni || "").trim();
  if (!text) return "";
  const article = incident.davranis_maddesi;
  if (article && text.startsWith(`${article} `)) text = text.slice(article.length + 1).trim();
  return article ? `Yönetmeliğin ${article}. maddesinde sayılan "${text}"` : `"${text}"`;
}

// The sanction in force as the server serves it (an appeal's result is
// already applied there), with its days and its first and last day.
function sanctionText(kase) {
  const decision = kase.karar || {};
  const inForce = kase.yururlukteki_ceza !== undefined ? kase.yururlukteki_ceza
    : decision.ceza_kodu ? { kod: decision.ceza_kodu, ad: decision.ceza_adi, gun: decision.gun } : null;
  if (!inForce) return null;
  let text = `"${inForce.ad}"`;
  if (inForce.gun) text += ` (${inForce.gun} gün)`;
  return { code: inForce.kod, text };
}

function suspensionDays(decision) {
  if (!decision.uzaklastirma_baslangic) return "";
  return `Uzaklaştırma ${formatDate(decision.uzaklastirma_baslangic)} günü başlar ve ${formatDate(decision.uzaklastirma_bitis)} günü sona erer.`;
}

// "İlçe öğrenci disiplin kurulu" -> "ilçe öğrenci disiplin kuruluna".
function toBody(body) {
  const name = lower(body);
  return name.endsWith("kurulu") ? `${name}na` : `${name} makamına`;
}

export function olayTutanagi(school, kase) {
  const incident = kase.olay || {};
  const when = incident.saat ? `${formatDate(incident.tarih)} günü saat ${incident.saat} sıralarında`
    : `${formatDate(incident.tarih)} günü`;
  const witnesses = (incident.tanikler || []).filter(Boolean);
  const involved = incident.vakalar?.length
    ? incident.vakalar.map((c) => ({ ad: c.ogrenci_adi, sinif: c.sinif }))
    : [{ ad: fullName(kase.ogrenci), sinif: kase.ogrenci?.sinif }];
  const names = involved.map((s) => `${s.ad}${s.sinif ? ` (${s.sinif})` : ""}`).join(", ");
  const behaviour = behaviourClause(incident);
  return {
    title: "OLAY TUTANAĞI",
    heading: heading(school),
    sayi: sayi(kase.yazi),
    date: incident.tarih,
    konu: "Olay tutanağı",
    basis: basis(incident.davranis_maddesi),
    paragraphs: [
      `${when}${incident.yer ? `, ${incident.yer} adlı yerde` : ""} ${involved.length > 1 ? "öğrenciler" : "öğrenci"} ${names} ile ilgili olarak şu olay yaşanmıştır:`,
      incident.aciklama || "",
      behaviour ? `Olaydaki davranış: ${behaviour}.` : "",
      incident.bildiren ? `Olayı bildiren: ${incident.bildiren}.` : "",
      witnesses.length ? `Olayın tanıkları: ${witnesses.join(", ")}.` : "",
      "Bu tutanak olayı görenler ve bilenlerce düzenlenerek birlikte imza altına alınmıştır."
    ].filter(Boolean),
    table: [["Olaya karışan öğrenciler", names]],
    signers: [
      { name: incident.bildiren || "", role: "Tutanağı düzenleyen" },
      ...witnesses.map((name) => ({ name, role: "Tanık" }))
    ],
    signatures: []
  };
}

export function savunmaIstemi(school, kase, today) {
  const incident = kase.olay || {};
  const request = kase.savunma_istemi || {};
  const student = kase.ogrenci || {};
  const behaviour = behaviourClause(incident);
  return {
    title: "",
    heading: heading(school),
    sayi: sayi(kase.yazi),
    date: request.tarih || kase.yazi?.tarih || today,
    konu: "Savunma istemi",
    to: [`Sayın ${fullName(student)}`, `${student.sinif} sınıfı, ${student.ogrenci_no} numaralı öğrenci`],
    basis: basis(incident.davranis_maddesi),
    paragraphs: [
      `Okulumuzda ${formatDate(incident.tarih)} tarihinde meydana gelen olayla ilgili olarak hakkınızda disiplin soruşturması başlatılmıştır.` +
        (behaviour ? ` Size yöneltilen davranış, ${behaviour} davranışıdır.` : ""),
      `Bu olayla ilgili yazılı savunmanızı en geç ${formatDate(request.son_tarih)} günü mesai bitimine kadar okul müdürlüğüne vermeniz gerekmektedir.`,
      "Belirtilen süre içinde savunma vermezseniz savunma hakkınızdan vazgeçmiş sayılacaksınız.",
      "Bu yazının bir örneği bilgi için velinize de gönderilmiştir.",
      "Bilgilerinizi rica ederim."
    ],
    table: studentTable(student),
    signatures: [principal(school)],
    receipt: ["Tebellüğ eden öğrenci", "Veli"]
  };
}

function vote(decision) {
  if (decision.oy === "oy_birligi") return " oy birliğiyle";
  if (decision.oy === "oy_coklugu") return " oy çokluğuyla";
  return "";
}

// The members who attended, each with a line to sign; a meeting that lists
// names alone takes their roles from the school's board.
function members(meeting, school) {
  if (!meeting?.katilanlar) return [];
  const role = (gorev) => ROLES[gorev] || gorev || "Üye";
  return meeting.katilanlar.map((m) => {
    if (typeof m !== "string") return { name: m.ad, role: role(m.gorev) };
    const member = (school.kurul_uyeleri || []).find((u) => u.ad === m);
    return { name: m, role: role(member?.gorev) };
  });
}

// Toplum hizmeti is given in place of kınama: a letter names what was
// ordered and never calls it kınama or a sanction given with it.
function communityService(decision) {
  const service = decision.toplum_hizmeti || {};
  const parts = [
    service.faaliyet && `faaliyet: ${service.faaliyet}`, service.yer && `yer: ${service.yer}`,
    service.sure && `süre: ${service.sure}`, service.izleyen_ogretmen && `izleyen öğretmen: ${service.izleyen_ogretmen}`
  ].filter(Boolean);
  return `toplum hizmeti${parts.length ? ` (${parts.join("; ")})` : ""}`;
}

export function kurulKarari(school, kase, today, meeting, catalogue) {
  const incident = kase.olay || {};
  const decision = kase.karar || {};
  const student = kase.ogrenci || {};
  const defence = kase.savunma;
  const sanction = (catalogue?.cezalar || []).find((c) => c.kod === decision.ceza_kodu);
  const defenceText = !defence ? "" : defence.vermedi
    ? "Öğrenci kendisine verilen süre içinde savunma vermemiş ve savunma hakkından vazgeçmiş sayılmıştır."
    : `Öğrencinin ${formatDate(defence.tarih)} tarihli yazılı savunması okunmuştur.`;
  const voted = vote(decision);
  let verdict;
  if (!decision.ceza_kodu) {
    verdict = `Yapılan değerlendirme sonunda öğrenciye ceza verilmesine yer olmadığına${voted} karar verilmiştir.`;
  } else if (decision.ceza_kodu === "toplum_hizmeti") {
    verdict = `Yapılan değerlendirme sonunda öğrenciye ${communityService(decision)} verilmesine${voted} karar verilmiştir.`;
  } else {
    const days = decision.gun ? ` ${decision.gun} gün süreyle` : "";
    verdict = `Yapılan değerlendirme sonunda öğrencinin${days} "${decision.ceza_adi}" cezası ile cezalandırılmasına${voted} karar verilmiştir.`;
  }
  const dissent = (decision.karsi_oylar || []).map((k) => `Karşı oy (${k.uye}): ${k.gerekce}`);
  const sentOn = SENT_ON[decision.ceza_kodu];
  const principalApproves = PRINCIPAL_APPROVES.has(decision.ceza_kodu);
  return {
    title: `${BOARD.toLocaleUpperCase("tr-TR")} KARARI`,
    heading: heading(school),
    sayi: sayi(kase.yazi),
    date: decision.tarih || today,
    konu: "Disiplin kurulu kararı",
    decisionNo: decision.id ? String(decision.id) : "",
    basis: basis(incident.davranis_maddesi, sanction?.madde, decision.ceza_kodu ? "169/3" : ""),
    paragraphs: [
      `${BOARD}, ${formatDate(decision.tarih)} günü toplanarak ${student.sinif} sınıfı ${student.ogrenci_no} numaralı öğrenci ${fullName(student)} hakkındaki disiplin soruşturmasını görüşmüştür.`,
      `${formatDate(incident.tarih)} tarihinde meydana gelen olay${incident.yer ? ` (olay yeri: ${incident.yer})` : ""}: ${incident.aciklama || ""}` +
        (behaviourClause(incident) ? ` Davranış: ${behaviourClause(incident)}.` : ""),
      defenceText,
      verdict,
      ...dissent,
      suspensionDays(decision),
      decision.gerekce ? `Gerekçe: ${decision.gerekce}` : "",
      sentOn ? `Bu karar, onaylanmak üzere ${sentOn} gönderilir.` : "",
      decision.itiraz_merci && decision.ceza_kodu
        ? `Bu karara karşı öğrenci ya da velisi, tebliğinden itibaren 5 iş günü içinde okul müdürlüğü kanalıyla ${toBody(decision.itiraz_merci)} itiraz edebilir.` : ""
    ].filter(Boolean),
    table: studentTable(student),
    signers: members(meeting, school),
    signatures: [],
    olur: principalApproves
      ? { date: decision.onay_tarihi || "", name: school.mudur || "", role: "Okul Müdürü" } : null
  };
}

export function veliBildirimi(school, kase, today, _meeting, catalogue) {
  const decision = kase.karar || {};
  const student = kase.ogrenci || {};
  const incident = kase.olay || {};
  const sanction = sanctionText(kase);
  const article = (catalogue?.cezalar || []).find((c) => c.kod === sanction?.code)?.madde;
  const behaviour = behaviourClause(incident);
  const what = `${formatDate(incident.tarih)} tarihinde meydana gelen olayda${behaviour ? ` ${behaviour} davranışında bulunduğu` : " disiplin soruşturması gerektiren bir davranışta bulunduğu"} değerlendirilmiştir.`;
  const decided = decision.ceza_kodu === "toplum_hizmeti" ? `öğrenciye ${communityService(decision)} verilmiştir.`
    : decision.ceza_kodu
    ? `öğrenciye "${decision.ceza_adi}"${decision.gun ? ` (${decision.gun} gün)` : ""} cezası verilmiştir.`
    : "öğrenciye ceza verilmesine yer olmadığına karar verilmiştir.";
  const outcome = `${BOARD}nun ${formatDate(decision.tarih)} tarihli kararıyla ${decided}`;
  // After an appeal the letter states what is in force now, and offers no
  // second appeal.
  const appealed = !kase.itiraz?.sonuc ? ""
    : `Karara yapılan itiraz sonucunda ${sanction ? `yürürlükteki ceza ${sanction.text} cezasıdır` : "ceza kaldırılmıştır"}.`;
  const appeal = decision.ceza_kodu && !kase.itiraz?.sonuc
    ? `Bu karara karşı öğrenci ya da velisi, bu yazının tebliğinden itibaren 5 iş günü içinde okul müdürlüğü kanalıyla ${toBody(decision.itiraz_merci || "ilçe öğrenci disiplin kurulu")} itiraz edebilir.` : "";
  const to = [`Sayın ${student.veli_adi || "Veli"}`];
  if (student.veli_adresi) to.push(student.veli_adresi);
  return {
    title: "",
    heading: heading(school),
    sayi: sayi(kase.yazi),
    date: kase.bildirim?.tarih || kase.yazi?.tarih || today,
    konu: decision.ceza_kodu ? "Disiplin cezası bildirimi" : "Disiplin kurulu kararının bildirimi",
    to,
    basis: basis(incident.davranis_maddesi, article, decision.ceza_kodu ? "169/3" : ""),
    paragraphs: [
      `Velisi bulunduğunuz ${student.sinif} sınıfı ${student.ogrenci_no} numaralı öğrencimiz ${fullName(student)} hakkında, ${what}`,
      outcome,
      suspensionDays(decision),
      appealed,
      appeal,
      "Bilgilerinizi rica ederim."
    ].filter(Boolean),
    table: studentTable(student),
    signatures: [principal(school)],
    receipt: ["Tebellüğ eden veli"]
  };
}

const KIND_NAMES = {
  olay: "Olay", savunma_istemi: "Savunma istendi", savunma: "Savunma", karar: "Kurul kararı",
  onay: "Onay", bildirim: "Veliye bildirim", itiraz: "İtiraz", itiraz_sonucu: "İtiraz sonucu"
};

// The whole file of a student, for a transfer to a new school (165/4) or
// for the parent: every step of every case in date order.
export function ogrenciDosyasi(school, file, today) {
  const student = file.ogrenci || {};
  const rows = (file.kayitlar || []).map((k) => [
    `${formatDate(k.tarih)} ${k.baslik || KIND_NAMES[k.tur] || k.tur}`,
    `${k.vaka_id ? `Vaka ${k.vaka_id}` : ""}${k.vaka_id && k.ayrinti ? ": " : ""}${k.ayrinti || ""}`
  ]);
  return {
    title: "ÖĞRENCİ DİSİPLİN DOSYASI",
    heading: heading(school),
    sayi: null,
    date: today,
    konu: "Öğrenci disiplin dosyası",
    basis: basis("165/4"),
    paragraphs: [
      rows.length
        ? `${fullName(student)} adlı öğrencinin disiplin dosyasındaki bütün kayıtlar, tarih sırasıyla yukarıdaki tabloda gösterilmiştir.`
        : `${fullName(student)} adlı öğrencinin disiplin dosyasında kayıt yoktur.`
    ],
    table: [...studentTable(student), ...rows],
    signatures: [principal(school)]
  };
}

export const BUILDERS = {
  olay_tutanagi: olayTutanagi,
  savunma_istemi: savunmaIstemi,
  kurul_karari: kurulKarari,
  veli_bildirimi: veliBildirimi
};
