import { describe, expect, it } from "vitest";
import { kurulKarari, savunmaIstemi, veliBildirimi } from "./documents.js";

const school = { ad: "Atatürk Anadolu Lisesi", il: "Ankara", ilce: "Çankaya", mudur: "Hülya Demir",
  kurul_uyeleri: [{ ad: "Kemal Şahin", gorev: "Başkan" }, { ad: "Gül Aydın", gorev: "Üye" }] };
const base = {
  id: 4, surum: 5,
  ogrenci: { id: 1, ad: "Ayşe", soyad: "Yılmaz", sinif: "10-B", ogrenci_no: "512", veli_adi: "Fatma Yılmaz" },
  olay: { tarih: "2026-12-07", yer: "kantinde", aciklama: "Arkadaşına hakaret etti.", davranis_metni: "Arkadaşına sözle sataşmak" },
  savunma_istemi: { tarih: "2026-12-08", son_tarih: "2026-12-11" },
  savunma: { tarih: "2026-12-10", metin: "…", vermedi: false },
  karar: { tarih: "2026-12-14", ceza_kodu: "kinama", ceza_adi: "Kınama", gun: null, toplum_hizmeti: false,
    gerekce: "Davranış tanık ifadeleriyle sabittir.", onaylayan: "Okul müdürü", onay_tarihi: "2026-12-15",
    itiraz_merci: "İlçe öğrenci disiplin kurulu" }
};
const text = (doc) => [doc.title, doc.to, ...doc.paragraphs, ...doc.signatures.map((s) => `${s.name} ${s.role}`)].join("\n");

describe("documents", () => {
  it("the board's decision names the student, the sanction and the members", () => {
    const doc = kurulKarari(school, base, "2026-12-15", { katilanlar: ["Kemal Şahin", "Gül Aydın"] });
    expect(doc.heading).toEqual(["T.C.", "ÇANKAYA KAYMAKAMLIĞI", "ATATÜRK ANADOLU LİSESİ"]);
    expect(doc.table).toContainEqual(["Adı soyadı", "Ayşe Yılmaz"]);
    expect(text(doc)).toContain("\"Kınama\" cezası ile cezalandırılmasına");
    expect(text(doc)).toContain("İlçe öğrenci disiplin kurulu nezdinde itiraz edilebilir");
    expect(doc.signatures).toEqual([{ name: "Kemal Şahin", role: "Başkan" }, { name: "Gül Aydın", role: "Üye" }]);
  });

  it("a decision without sanction says so and offers no appeal", () => {
    const doc = kurulKarari(school, { ...base, karar: { ...base.karar, ceza_kodu: null, ceza_adi: null } }, "2026-12-15");
    expect(text(doc)).toContain("ceza verilmesine yer olmadığına");
    expect(text(doc)).not.toContain("itiraz");
  });

  it("toplum hizmeti is named with what was ordered in both letters, never as kınama", () => {
    const kase = { ...base, bildirim: { tarih: "2026-12-16", itiraz_son_gun: "2026-12-23" },
      karar: { ...base.karar, ceza_kodu: "toplum_hizmeti", ceza_adi: "Toplum hizmeti",
        toplum_hizmeti: { faaliyet: "Kütüphane düzeni", yer: "Okul kütüphanesi", sure: "10 saat", izleyen_ogretmen: "Selin Yurt" } } };
    const named = "toplum hizmeti (faaliyet: Kütüphane düzeni; yer: Okul kütüphanesi; süre: 10 saat; izleyen öğretmen: Selin Yurt)";
    for (const doc of [kurulKarari(school, kase, "2026-12-15"), veliBildirimi(school, kase, "2026-12-16")]) {
      expect(text(doc)).toContain(named);
      expect(text(doc).toLocaleLowerCase("tr")).not.toContain("kınama");
      expect(text(doc)).toContain("İlçe öğrenci disiplin kurulu nezdinde itiraz");
    }
    // A decision converted from the old flag, details not yet filled in.
    const bare = { ...kase, karar: { ...kase.karar, toplum_hizmeti: { faaliyet: null, yer: null, sure: null, izleyen_ogretmen: null } } };
    expect(text(veliBildirimi(school, bare, "2026-12-16"))).toContain("kararıyla toplum hizmeti verilmiştir.");
  });

  it("a student who gave no defence is written as having waived it", () => {
    const doc = kurulKarari(school, { ...base, savunma: { vermedi: true } }, "2026-12-15");
    expect(text(doc)).toContain("savunma hakkından vazgeçmiş sayılmıştır");
  });

  it("the defence request gives the deadline in words", () => {
    const doc = savunmaIstemi(school, base, "2026-12-08");
    expect(doc.to).toBe("Sayın Ayşe Yılmaz (10-B sınıfı, 512 numaralı öğrenci)");
    expect(text(doc)).toContain("en geç 11 Aralık 2026 Cuma günü");
  });

  it("the guardian's letter gives the appeal's last day once notified", () => {
    const before = veliBildirimi(school, base, "2026-12-15");
    expect(text(before)).toContain("tebliğinden itibaren 5 iş günü içinde");
    const after = veliBildirimi(school, { ...base, bildirim: { tarih: "2026-12-15", itiraz_son_gun: "2026-12-22" } }, "2026-12-15");
    expect(after.to).toBe("Sayın Fatma Yılmaz");
    expect(text(after)).toContain("en geç 22 Aralık 2026 Salı gününe kadar İlçe öğrenci disiplin kurulu nezdinde");
  });
});
