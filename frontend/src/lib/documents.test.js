import { describe, expect, it } from "vitest";
import { heading, kurulKarari, olayTutanagi, ogrenciDosyasi, savunmaIstemi, veliBildirimi } from "./documents.js";

const school = { ad: "Atatürk Anadolu Lisesi", il: "Ankara", ilce: "Çankaya", mudur: "Hülya Demir" };
const catalogue = {
  cezalar: [{ kod: "kinama", madde: "163/1-a" }, { kod: "kisa_sureli_uzaklastirma", madde: "163/1-b" },
    { kod: "okul_degistirme", madde: "163/1-c" }]
};
const base = {
  id: 4, surum: 5,
  ogrenci: { id: 1, ad: "Ayşe", soyad: "Yılmaz", sinif: "10-B", ogrenci_no: "512", veli_adi: "Fatma Yılmaz",
    veli_adresi: "Lale Sok. No: 7 Çankaya/Ankara" },
  olay: { id: 9, tarih: "2026-12-07", saat: "10:40", yer: "Kantin", aciklama: "Arkadaşına hakaret etti.",
    davranis_metni: "Arkadaşına sözle sataşmak", davranis_maddesi: "164/1-ğ", bildiren: "Nöbetçi öğretmen Ali Kaya",
    tanikler: ["Mehmet Demir", "Zehra Ak"],
    vakalar: [{ ogrenci_adi: "Ayşe Yılmaz", sinif: "10-B" }, { ogrenci_adi: "Cem Uçar", sinif: "10-C" }] },
  savunma_istemi: { tarih: "2026-12-08", son_tarih: "2026-12-11" },
  savunma: { tarih: "2026-12-10", metin: "…", vermedi: false },
  karar: { id: 31, tarih: "2026-12-14", ceza_kodu: "kinama", ceza_adi: "Kınama", gun: null, toplum_hizmeti: null,
    gerekce: "Davranış tanık ifadeleriyle sabittir.", onaylayan: "Okul müdürü", onay_tarihi: "2026-12-15",
    itiraz_merci: "İlçe öğrenci disiplin kurulu" },
  yururlukteki_ceza: { kod: "kinama", ad: "Kınama", gun: null },
  bildirim: { tarih: "2026-12-18", itiraz_son_gun: "2026-12-25" },
  yazi: { sayi: "758421-17", tarih: "2026-12-18" }
};
const suspension = {
  ...base,
  karar: { ...base.karar, ceza_kodu: "kisa_sureli_uzaklastirma", ceza_adi: "Okuldan kısa süreli uzaklaştırma", gun: 3,
    uzaklastirma_baslangic: "2026-12-21", uzaklastirma_bitis: "2026-12-23" },
  yururlukteki_ceza: { kod: "kisa_sureli_uzaklastirma", ad: "Okuldan kısa süreli uzaklaştırma", gun: 3 }
};
const central = { ...school, il: "Çanakkale", ilce: "MERKEZ" };
const meeting = { katilanlar: ["Kemal Şahin", "Gül Aydın"] };

const render = (doc) => [...doc.heading, doc.sayi && `Sayı: ${doc.sayi}`, doc.date, `Konu: ${doc.konu}`, doc.title,
  ...(doc.to || []), ...doc.table.flat(), ...doc.paragraphs, doc.basis,
  ...doc.signatures.map((s) => `${s.name} ${s.role}`), ...(doc.signers || []).map((s) => `${s.name} ${s.role}`),
  doc.olur && `OLUR ${doc.olur.name}`].filter(Boolean).join("\n");

const LETTERS = {
  "olay tutanağı": olayTutanagi,
  "savunma istem yazısı": savunmaIstemi,
  "kurul kararı": kurulKarari,
  "veliye bildirim yazısı": veliBildirimi
};
const CASES = [
  ["a plain case", school, base, "ÇANKAYA KAYMAKAMLIĞI"],
  ["a suspension", school, suspension, "ÇANKAYA KAYMAKAMLIĞI"],
  ["a school of the central district", central, base, "ÇANAKKALE VALİLİĞİ"]
];

describe("every letter is official correspondence", () => {
  for (const [letter, build] of Object.entries(LETTERS)) {
    for (const [label, s, kase, office] of CASES) {
      it(`${letter}, ${label}`, () => {
        const doc = build(s, kase, "2026-12-18", meeting, catalogue);
        expect(doc.heading).toEqual(["T.C.", office, "Atatürk Anadolu Lisesi Müdürlüğü"]);
        expect(doc.sayi).toBe("758421-17");
        expect(doc.konu).toBeTruthy();
        expect(doc.basis).toMatch(/^Dayanak: Millî Eğitim Bakanlığı Ortaöğretim Kurumları Yönetmeliği, madde 164\/1-ğ/);
        const text = render(doc);
        expect(text).not.toContain("aşağıda");
        expect(text).not.toContain("KAYMAKAMLIĞI\nVALİLİĞİ");
        expect(text).toContain("Ayşe Yılmaz");
      });
    }
  }
});

describe("the letterhead", () => {
  it.each([
    ["", "Ankara", "ANKARA VALİLİĞİ"],
    ["Merkez", "Isparta", "ISPARTA VALİLİĞİ"],
    ["MERKEZ", "İzmir", "İZMİR VALİLİĞİ"],
    [" merkez ", "Ankara", "ANKARA VALİLİĞİ"],
    ["Eğirdir", "Isparta", "EĞİRDİR KAYMAKAMLIĞI"],
    ["Şişli", "İstanbul", "ŞİŞLİ KAYMAKAMLIĞI"]
  ])("ilçe %j in %s is headed by %s", (ilce, il, office) => {
    expect(heading({ ad: "Fen Lisesi", il, ilce })).toEqual(["T.C.", office, "Fen Lisesi Müdürlüğü"]);
  });

  it("a letter without its number says it comes with the first print", () => {
    expect(savunmaIstemi(school, { ...base, yazi: null }, "2026-12-08").sayi).toBe("(ilk yazdırmada verilir)");
  });
});

describe("the guardian's letter", () => {
  it("states the behaviour with its article, the sanction, the address and the appeal without a fixed date", () => {
    const doc = veliBildirimi(school, suspension, "2026-12-18", null, catalogue);
    const text = render(doc);
    expect(doc.to).toEqual(["Sayın Fatma Yılmaz", "Lale Sok. No: 7 Çankaya/Ankara"]);
    expect(text).toContain("Yönetmeliğin 164/1-ğ. maddesinde sayılan \"Arkadaşına sözle sataşmak\" davranışında bulunduğu");
    expect(text).toContain("öğrenciye \"Okuldan kısa süreli uzaklaştırma\" (3 gün) cezası verilmiştir.");
    expect(text).toContain("Uzaklaştırma 21.12.2026 günü başlar ve 23.12.2026 günü sona erer.");
    expect(text).toContain("Bu karara karşı öğrenci ya da velisi, bu yazının tebliğinden itibaren 5 iş günü içinde okul müdürlüğü kanalıyla ilçe öğrenci disiplin kuruluna itiraz edebilir.");
    expect(doc.basis).toBe("Dayanak: Millî Eğitim Bakanlığı Ortaöğretim Kurumları Yönetmeliği, madde 164/1-ğ, 163/1-b, 169/3.");
    // The deadline counted by the server is for the screens, never for the letter.
    expect(text).not.toMatch(/en geç|25\.12\.2026|25 Aralık/);
  });

  it("names the behaviour's article once when the service gives the text with its article in front", () => {
    const kase = { ...base, olay: { ...base.olay, davranis_metni: "164/1-ğ Arkadaşına sözle sataşmak" } };
    expect(render(veliBildirimi(school, kase, "2026-12-18", null, catalogue)))
      .toContain("Yönetmeliğin 164/1-ğ. maddesinde sayılan \"Arkadaşına sözle sataşmak\" davranışında");
  });

  it("after an appeal states the sanction the server says is in force and offers no second appeal", () => {
    const lowered = { ...suspension, itiraz: { sonuc: "degistirildi", merci: "İlçe öğrenci disiplin kurulu" },
      yururlukteki_ceza: { kod: "kinama", ad: "Kınama", gun: null } };
    const text = render(veliBildirimi(school, lowered, "2026-12-18", null, catalogue));
    expect(text).toContain("Karara yapılan itiraz sonucunda yürürlükteki ceza \"Kınama\" cezasıdır.");
    expect(text).not.toContain("itiraz edebilir");
    const lifted = { ...lowered, itiraz: { sonuc: "kaldirildi" }, yururlukteki_ceza: null };
    expect(render(veliBildirimi(school, lifted, "2026-12-18", null, catalogue)))
      .toContain("Karara yapılan itiraz sonucunda ceza kaldırılmıştır.");
  });

  it("names toplum hizmeti with what was ordered in both letters, never as kınama", () => {
    const kase = { ...base, karar: { ...base.karar, ceza_kodu: "toplum_hizmeti", ceza_adi: "Toplum hizmeti",
      itiraz_merci: "İlçe öğrenci disiplin kurulu",
      toplum_hizmeti: { faaliyet: "Kütüphane düzeni", yer: "Okul kütüphanesi", sure: "10 saat", izleyen_ogretmen: "Selin Yurt" } } };
    const named = "toplum hizmeti (faaliyet: Kütüphane düzeni; yer: Okul kütüphanesi; süre: 10 saat; izleyen öğretmen: Selin Yurt)";
    for (const doc of [kurulKarari(school, kase, "2026-12-15", meeting, catalogue), veliBildirimi(school, kase, "2026-12-16", null, catalogue)]) {
      expect(render(doc)).toContain(named);
      expect(render(doc).toLocaleLowerCase("tr")).not.toContain("kınama");
    }
    // A decision converted from the old flag, details not yet filled in.
    const bare = { ...kase, karar: { ...kase.karar, toplum_hizmeti: { faaliyet: null, yer: null, sure: null, izleyen_ogretmen: null } } };
    expect(render(veliBildirimi(school, bare, "2026-12-16", null, catalogue))).toContain("kararıyla öğrenciye toplum hizmeti verilmiştir.");
  });
});

describe("the incident report", () => {
  it("is dated with the incident and lists every student, the reporter and the witnesses to sign", () => {
    const doc = olayTutanagi(school, base, "2026-12-18");
    expect(doc.date).toBe("2026-12-07");
    expect(render(doc)).toContain("öğrenciler Ayşe Yılmaz (10-B), Cem Uçar (10-C) ile ilgili olarak");
    expect(doc.signers).toEqual([
      { name: "Nöbetçi öğretmen Ali Kaya", role: "Tutanağı düzenleyen" },
      { name: "Mehmet Demir", role: "Tanık" }, { name: "Zehra Ak", role: "Tanık" }
    ]);
  });
});

describe("the defence request", () => {
  it("warns and informs the parent in two whole sentences", () => {
    const doc = savunmaIstemi(school, base, "2026-12-08");
    expect(doc.paragraphs).toContain("Belirtilen süre içinde savunma vermezseniz savunma hakkınızdan vazgeçmiş sayılacaksınız.");
    expect(doc.paragraphs).toContain("Bu yazının bir örneği bilgi için velinize de gönderilmiştir.");
    expect(render(doc)).toContain("en geç 11.12.2026 günü mesai bitimine kadar");
    expect(doc.signatures).toEqual([{ name: "Hülya Demir", role: "Okul Müdürü" }]);
  });
});

describe("the board's decision", () => {
  it("names the board, its number, the members to sign and the principal's approval", () => {
    const board = { ...school, kurul_uyeleri: [{ ad: "Kemal Şahin", gorev: "baskan" }, { ad: "Nur Ak", gorev: "ogretmen" }] };
    const doc = kurulKarari(board, base, "2026-12-15", meeting, catalogue);
    expect(doc.title).toBe("OKUL ÖĞRENCİ ÖDÜL VE DİSİPLİN KURULU KARARI");
    expect(doc.decisionNo).toBe("31");
    // Only those who attended sign; a name the board does not list is a member.
    expect(doc.signers).toEqual([{ name: "Kemal Şahin", role: "Kurul Başkanı" }, { name: "Gül Aydın", role: "Üye" }]);
    expect(doc.olur).toEqual({ date: "2026-12-15", name: "Hülya Demir", role: "Okul Müdürü" });
    // No vote recorded: none is assumed.
    expect(render(doc)).toContain("\"Kınama\" cezası ile cezalandırılmasına karar verilmiştir.");
  });

  it("a majority decision carries its vote, the dissent and the members' roles", () => {
    const kase = { ...base, karar: { ...base.karar, oy: "oy_coklugu", karsi_oylar: [{ uye: "Gül Aydın", gerekce: "Ceza ağırdır." }] } };
    const doc = kurulKarari(school, kase, "2026-12-15", { katilanlar: [{ ad: "Kemal Şahin", gorev: "baskan" }, { ad: "Gül Aydın", gorev: "veli" }] }, catalogue);
    const text = render(doc);
    expect(text).toContain("cezalandırılmasına oy çokluğuyla karar verilmiştir.");
    expect(text).toContain("Karşı oy (Gül Aydın): Ceza ağırdır.");
    expect(doc.signers).toEqual([{ name: "Kemal Şahin", role: "Kurul Başkanı" }, { name: "Gül Aydın", role: "Veli Üye" }]);
  });

  it.each([
    ["okul_degistirme", "Okul değiştirme", "Bu karar, onaylanmak üzere ilçe öğrenci disiplin kuruluna gönderilir."],
    ["orgun_egitim_disi", "Örgün eğitim dışına çıkarma", "Bu karar, onaylanmak üzere il öğrenci disiplin kuruluna gönderilir."]
  ])("%s goes to the higher board and has no OLUR", (code, name, sentence) => {
    const kase = { ...base, karar: { ...base.karar, ceza_kodu: code, ceza_adi: name, oy: "oy_birligi" } };
    const doc = kurulKarari(school, kase, "2026-12-15", meeting, catalogue);
    expect(doc.paragraphs).toContain(sentence);
    expect(render(doc)).toContain("cezalandırılmasına oy birliğiyle karar verilmiştir.");
    expect(doc.olur).toBeNull();
  });

  it("a decision without sanction offers no appeal and no approval", () => {
    const doc = kurulKarari(school, { ...base, karar: { ...base.karar, ceza_kodu: null, ceza_adi: null } }, "2026-12-15", meeting, catalogue);
    expect(render(doc)).toContain("ceza verilmesine yer olmadığına karar verilmiştir.");
    expect(render(doc)).not.toContain("itiraz");
    expect(doc.olur).toBeNull();
  });
});

describe("the student's file", () => {
  it("lists every step of every case in the order served", () => {
    const doc = ogrenciDosyasi(school, { ogrenci: base.ogrenci, kayitlar: [
      { tur: "olay", tarih: "2026-12-07", vaka_id: 4, baslik: "Olay tutanağı", ayrinti: "Kantin" },
      { tur: "savunma", tarih: "2026-12-10", vaka_id: 4, baslik: "Yazılı savunma alındı", ayrinti: "" },
      { tur: "karar", tarih: "2026-12-14", vaka_id: 4, baslik: "Kurul kararı", ayrinti: "Kınama" }] }, "2026-12-18");
    expect(doc.table.slice(3)).toEqual([["07.12.2026 Olay tutanağı", "Vaka 4: Kantin"],
      ["10.12.2026 Yazılı savunma alındı", "Vaka 4"], ["14.12.2026 Kurul kararı", "Vaka 4: Kınama"]]);
    expect(render(doc)).not.toContain("aşağıda");
    expect(doc.basis).toBe("Dayanak: Millî Eğitim Bakanlığı Ortaöğretim Kurumları Yönetmeliği, madde 165/4.");
  });
});
