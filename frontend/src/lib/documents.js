// The four printed documents of a case. Every sentence of them lives here;
// the print view only lays the parts out. Each builder takes the school's
// settings and the case as the service gives them and returns
// {title, heading, date, to, paragraphs, table, signatures}.
import { formatDate, formatDateLong } from "./dates.js";

export const DOCUMENTS = {
  olay_tutanagi: "Olay tutanağı",
  savunma_istemi: "Savunma istem yazısı",
  kurul_karari: "Kurul kararı",
  veli_bildirimi: "Veliye bildirim yazısı"
};

const fullName = (student) => `${student?.ad ?? ""} ${student?.soyad ?? ""}`.trim();

function heading(school) {
  const lines = ["T.C."];
  if (school.il || school.ilce) {
    lines.push(`${(school.ilce || school.il).toLocaleUpperCase("tr-TR")} KAYMAKAMLIĞI`);
  }
  lines.push(String(school.ad || "").toLocaleUpperCase("tr-TR"));
  return lines;
}

function studentRow(student) {
  return [
    ["Adı soyadı", fullName(student)],
    ["Sınıfı", student?.sinif ?? ""],
    ["Numarası", student?.ogrenci_no ?? ""]
  ];
}

function behaviour(incident) {
  return incident?.davranis_metni || "";
}

function principal(school) {
  return { name: school.mudur || "", role: "Okul Müdürü" };
}

export function olayTutanagi(school, kase, today) {
  const incident = kase.olay || {};
  const when = incident.saat ? `${formatDate(incident.tarih)} günü saat ${incident.saat} sıralarında`
    : `${formatDate(incident.tarih)} günü`;
  const witnesses = (incident.tanikler || []).filter(Boolean);
  return {
    title: "OLAY TUTANAĞI",
    heading: heading(school),
    date: today,
    paragraphs: [
      `${when}${incident.yer ? `, ${incident.yer} adlı yerde,` : ""} aşağıda bilgileri yazılı öğrenciyle ilgili olarak şu olay yaşanmıştır:`,
      incident.aciklama || "",
      behaviour(incident) ? `Olaydaki davranış: ${behaviour(incident)}.` : "",
      witnesses.length ? `Olayın tanıkları: ${witnesses.join(", ")}.` : "",
      "İşbu tutanak olayı gören ve bilenlerce düzenlenerek birlikte imza altına alınmıştır."
    ].filter(Boolean),
    table: studentRow(kase.ogrenci),
    signatures: [
      { name: incident.bildiren || "", role: "Tutanağı düzenleyen" },
      ...witnesses.map((name) => ({ name, role: "Tanık" }))
    ]
  };
}

export function savunmaIstemi(school, kase, today) {
  const incident = kase.olay || {};
  const request = kase.savunma_istemi || {};
  const student = kase.ogrenci || {};
  return {
    title: "SAVUNMA İSTEM YAZISI",
    heading: heading(school),
    date: request.tarih || today,
    to: `Sayın ${fullName(student)} (${student.sinif} sınıfı, ${student.ogrenci_no} numaralı öğrenci)`,
    paragraphs: [
      `Okulumuzda ${formatDate(incident.tarih)} tarihinde meydana gelen olayla ilgili olarak hakkınızda disiplin soruşturması başlatılmıştır.` +
        (behaviour(incident) ? ` Size yöneltilen davranış: ${behaviour(incident)}.` : ""),
      `Bu olayla ilgili yazılı savunmanızı en geç ${formatDateLong(request.son_tarih)} günü mesai bitimine kadar okul müdürlüğüne vermeniz gerekmektedir.`,
      "Belirtilen süre içinde savunma vermediğiniz takdirde savunma hakkınızdan vazgeçmiş sayılacağınızı, velinizin de bilgilendirilmesini rica ederim."
    ],
    table: studentRow(student),
    signatures: [principal(school)],
    receipt: ["Tebellüğ eden öğrenci", "Veli"]
  };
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

export function kurulKarari(school, kase, today, meeting) {
  const incident = kase.olay || {};
  const decision = kase.karar || {};
  const student = kase.ogrenci || {};
  const defence = kase.savunma;
  const defenceText = !defence ? "" : defence.vermedi
    ? "Öğrenci kendisine verilen süre içinde savunma vermemiş, savunma hakkından vazgeçmiş sayılmıştır."
    : `Öğrencinin ${formatDate(defence.tarih)} tarihli yazılı savunması okunmuştur.`;
  let verdict;
  if (!decision.ceza_kodu) {
    verdict = "Yapılan değerlendirme sonunda öğrenciye ceza verilmesine yer olmadığına oy birliğiyle karar verilmiştir.";
  } else if (decision.ceza_kodu === "toplum_hizmeti") {
    verdict = `Yapılan değerlendirme sonunda öğrenciye ${communityService(decision)} verilmesine oy birliğiyle karar verilmiştir.`;
  } else {
    const days = decision.gun ? ` ${decision.gun} gün süreyle` : "";
    verdict = `Yapılan değerlendirme sonunda öğrencinin${days} "${decision.ceza_adi}" cezası ile cezalandırılmasına oy birliğiyle karar verilmiştir.`;
  }
  const members = meeting?.katilanlar?.length
    ? meeting.katilanlar.map((name) => {
      const member = (school.kurul_uyeleri || []).find((m) => m.ad === name);
      return { name, role: member?.gorev || "Üye" };
    })
    : (school.kurul_uyeleri || []).map((m) => ({ name: m.ad, role: m.gorev || "Üye" }));
  return {
    title: "ÖĞRENCİ DİSİPLİN KURULU KARARI",
    heading: heading(school),
    date: decision.tarih || today,
    paragraphs: [
      `Öğrenci disiplin kurulu ${formatDateLong(decision.tarih)} günü toplanarak aşağıda bilgileri yazılı öğrencinin durumunu görüşmüştür.`,
      `${formatDate(incident.tarih)} tarihinde meydana gelen olay${incident.yer ? ` (olay yeri: ${incident.yer})` : ""}: ${incident.aciklama || ""}` +
        (behaviour(incident) ? ` (${behaviour(incident)})` : ""),
      defenceText,
      verdict,
      decision.gerekce ? `Gerekçe: ${decision.gerekce}` : "",
      decision.itiraz_merci && decision.ceza_kodu
        ? `Bu karara karşı, tebliğinden itibaren 5 iş günü içinde ${decision.itiraz_merci} nezdinde itiraz edilebilir.` : ""
    ].filter(Boolean),
    table: studentRow(student),
    signatures: members
  };
}

export function veliBildirimi(school, kase, today) {
  const decision = kase.karar || {};
  const student = kase.ogrenci || {};
  const notice = kase.bildirim;
  const punishment = decision.ceza_kodu === "toplum_hizmeti" ? `${communityService(decision)} verilmiştir`
    : decision.ceza_kodu
    ? `"${decision.ceza_adi}"${decision.gun ? ` (${decision.gun} gün)` : ""} cezası verilmiştir`
    : "ceza verilmesine yer olmadığına karar verilmiştir";
  const approval = decision.onay_tarihi
    ? ` Karar ${decision.onaylayan || "okul müdürü"} tarafından ${formatDate(decision.onay_tarihi)} tarihinde onaylanmıştır.` : "";
  const appeal = !decision.ceza_kodu ? "" : notice?.itiraz_son_gun
    ? `Bu karara karşı en geç ${formatDateLong(notice.itiraz_son_gun)} gününe kadar ${decision.itiraz_merci || "ilgili kurul"} nezdinde itiraz edebilirsiniz.`
    : `Bu karara karşı, bu yazının tebliğinden itibaren 5 iş günü içinde ${decision.itiraz_merci || "ilgili kurul"} nezdinde itiraz edebilirsiniz.`;
  return {
    title: "VELİYE BİLDİRİM YAZISI",
    heading: heading(school),
    date: notice?.tarih || today,
    to: `Sayın ${student.veli_adi || "Veli"}`,
    paragraphs: [
      `Velisi bulunduğunuz ${student.sinif} sınıfı ${student.ogrenci_no} numaralı öğrencimiz ${fullName(student)} hakkında, öğrenci disiplin kurulunun ${formatDate(decision.tarih)} tarihli kararıyla ${punishment}.${approval}`,
      appeal,
      "Bilgilerinizi rica ederim."
    ].filter(Boolean),
    table: studentRow(student),
    signatures: [principal(school)],
    receipt: ["Tebellüğ eden veli"]
  };
}

export const BUILDERS = {
  olay_tutanagi: olayTutanagi,
  savunma_istemi: savunmaIstemi,
  kurul_karari: kurulKarari,
  veli_bildirimi: veliBildirimi
};
