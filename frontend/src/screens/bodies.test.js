import { describe, expect, it } from "vitest";
import { meetingBody } from "./Board.jsx";
import { incidentEditBody } from "./Cases.jsx";
import { incidentBody } from "./NewIncident.jsx";
import { studentBody } from "./Students.jsx";

// What the forms send: the service's field names and shapes from what the
// user typed and chose.
describe("request bodies", () => {
  it("a board meeting sends only the cases decided, with no sanction as null", () => {
    const cases = [{ id: 1, surum: 3 }, { id: 2, surum: 4 }, { id: 3, surum: 1 }, { id: 4, surum: 2 }];
    const values = {
      tarih: "2026-12-15", katilanlar: "Ömer Güneş\n\n Şule Işıklı \n",
      ceza_1: "toplum_hizmeti", gerekce_1: "Sabit.", th_faaliyet_1: " Bahçe düzenleme ", th_yer_1: "Okul bahçesi",
      th_sure_1: "6 saat", th_izleyen_ogretmen_1: "Ayla Tan",
      ceza_2: "yok", gerekce_2: "Kusur yok.",
      // details typed for toplum hizmeti, then another sanction chosen: not sent
      ceza_4: "kisa_sureli_uzaklastirma", gun_4: "3", th_faaliyet_4: "Bahçe"
    };
    expect(meetingBody(values, cases)).toEqual({
      tarih: "2026-12-15",
      katilanlar: ["Ömer Güneş", "Şule Işıklı"],
      kararlar: [
        { vaka_id: 1, ceza_kodu: "toplum_hizmeti", gerekce: "Sabit.", surum: 3,
          toplum_hizmeti: { faaliyet: "Bahçe düzenleme", yer: "Okul bahçesi", sure: "6 saat", izleyen_ogretmen: "Ayla Tan" },
          oy: "oy_birligi" },
        { vaka_id: 2, ceza_kodu: null, gerekce: "Kusur yok.", surum: 4, oy: "oy_birligi" },
        { vaka_id: 4, ceza_kodu: "kisa_sureli_uzaklastirma", gerekce: "", surum: 2, gun: 3, oy: "oy_birligi" }
      ]
    });
  });

  it("a decision by majority sends each attendee's dissent with its reason, and a lighter sanction its ground", () => {
    const values = {
      tarih: "2026-12-15", katilanlar: ["Ömer Güneş", "Şule Işıklı", "Ayla Kurt"],
      ceza_5: "kinama", gerekce_5: "Sabit.", hafifletme_5: " İlk olayı; rehberlik görüşü olumlu. ",
      "karsi_5_Şule Işıklı": " Uyarı yeterdi. ", "karsi_5_Ayla Kurt": "  ",
      // A reason typed for someone later unticked is not sent.
      "karsi_5_Cem Ak": "Katılmadı."
    };
    expect(meetingBody(values, [{ id: 5, surum: 2 }], [{ kod: "kinama" }]).kararlar).toEqual([{
      vaka_id: 5, ceza_kodu: "kinama", gerekce: "Sabit.", surum: 2,
      hafifletme_gerekcesi: "İlk olayı; rehberlik görüşü olumlu.",
      oy: "oy_coklugu", karsi_oylar: [{ uye: "Şule Işıklı", gerekce: "Uyarı yeterdi." }]
    }]);
  });

  it("an incident sends its witnesses as a list and either the code or the text", () => {
    const values = { tarih: "2026-12-14", saat: "", yer: " Kantin ", aciklama: "Kavga ", bildiren: "Cem Şahin",
      tanikler_metni: "Deniz Ak\nEce Öz, Can Er\n\n", davranis_kodu: "", davranis_metni: " Sözle sataşma ",
      ogrenci_idleri: [{ id: 7 }, { id: 9 }] };
    expect(incidentBody(values)).toEqual({ tarih: "2026-12-14", yer: "Kantin", aciklama: "Kavga", bildiren: "Cem Şahin",
      tanikler: ["Deniz Ak", "Ece Öz", "Can Er"], ogrenci_idleri: [7, 9], davranis_metni: "Sözle sataşma" });
    expect(incidentBody({ ...values, saat: "10:40", davranis_kodu: "164-1-a" })).toMatchObject({ saat: "10:40", davranis_kodu: "164-1-a" });
    expect(incidentBody({ ...values, davranis_kodu: "164-1-a" })).not.toHaveProperty("davranis_metni");
  });

  it("a student is sent with the class written the standard way and an empty birth date as null", () => {
    expect(studentBody({ ogrenci_no: "5", ad: "Can", soyad: "Er", sinif: "10b", dogum_tarihi: "" }))
      .toEqual({ ogrenci_no: "5", ad: "Can", soyad: "Er", sinif: "10-B", dogum_tarihi: null });
  });
});

describe("a board meeting's refusal", () => {
  it("puts each decision's message beside that case's field", async () => {
    const { decisionFieldErrors } = await import("./Board.jsx");
    const body = { kararlar: [{ vaka_id: 12 }, { vaka_id: 15 }] };
    expect(decisionFieldErrors({
      "kararlar[0].gun": "Gün 1 ile 5 arasında olmalı.",
      "kararlar[1].ceza_kodu": "Bilinmeyen ceza.",
      "kararlar[1].toplum_hizmeti": "Toplum hizmeti yalnız kınamada verilir.",
      "kararlar[1].gerekce": "Gerekçe yazılmalı.",
      "kararlar[0].hafifletme_gerekcesi": "Hafifletme gerekçesi yazılmalı.",
      "kararlar[0].karsi_oylar[0].uye": "Murat Er toplantıya katılmadı; karşı oy veremez.",
      "kararlar[0].toplum_hizmeti.izleyen_ogretmen": "Bu alan boş bırakılamaz.",
      tarih: "Tarih ileri olamaz.",
      "kararlar[7].gun": "?"
    }, body)).toEqual({
      gun_12: "Gün 1 ile 5 arasında olmalı.",
      ceza_15: "Bilinmeyen ceza. Toplum hizmeti yalnız kınamada verilir.",
      gerekce_15: "Gerekçe yazılmalı.",
      hafifletme_12: "Hafifletme gerekçesi yazılmalı.",
      oy_12: "Murat Er toplantıya katılmadı; karşı oy veremez.",
      th_izleyen_ogretmen_12: "Bu alan boş bırakılamaz.",
      tarih: "Tarih ileri olamaz.",
      "kararlar[7].gun": "?"
    });
  });

  it("an incident edit sends its witnesses as a list, its version, and no empty reason", () => {
    const values = { tarih: "2026-11-16", saat: "", yer: "Bahçe", aciklama: "İtti.", bildiren: "",
      tanikler: " Ali Veli \n\nŞule Işık", neden: "  " };
    expect(incidentEditBody(values, 4)).toEqual({ tarih: "2026-11-16", saat: "", yer: "Bahçe", aciklama: "İtti.",
      bildiren: "", tanikler: ["Ali Veli", "Şule Işık"], surum: 4 });
    expect(incidentEditBody({ ...values, neden: "Yer yanlış." }, 4).neden).toBe("Yer yanlış.");
  });
});

describe("a correction", () => {
  const kase = {
    karar: { tarih: "2026-11-18", ceza_kodu: "kisa_sureli_uzaklastirma", gun: 3, gerekce: "Kaba davrandı.", toplum_hizmeti: null },
    bildirim: { tarih: "2026-11-20", yontem: "Elden", teslim_alan: "Veli" }
  };
  it("sends only the values that changed, a toplum hizmeti with its four parts", async () => {
    const { correctionBody, correctionStart } = await import("./Cases.jsx");
    const start = correctionStart(kase, "karar");
    expect(correctionBody(kase, { ...start, neden: "Yazım", gerekce: "Kaba davrandığı sabittir." }))
      .toEqual({ alan: "karar", neden: "Yazım", degerler: { gerekce: "Kaba davrandığı sabittir." } });
    expect(correctionBody(kase, { ...start, neden: "n", gun: "2" }).degerler).toEqual({ gun: 2 });
    expect(correctionBody(kase, { ...start, neden: "n", ceza_kodu: "toplum_hizmeti", gun: "",
      th_faaliyet: " Bahçe ", th_yer: "Okul", th_sure: "6 saat", th_izleyen_ogretmen: "Ayla Tan" }).degerler)
      .toEqual({ ceza_kodu: "toplum_hizmeti", gun: null,
        toplum_hizmeti: { faaliyet: "Bahçe", yer: "Okul", sure: "6 saat", izleyen_ogretmen: "Ayla Tan" } });
    const notice = correctionStart(kase, "bildirim");
    expect(correctionBody(kase, { ...notice, neden: "n", tarih: "2026-11-23" }).degerler).toEqual({ tarih: "2026-11-23" });
  });

  it("puts the server's refusals beside the form's fields", async () => {
    const { correctionFieldErrors } = await import("./Cases.jsx");
    expect(correctionFieldErrors({ "degerler.gun": "Gün 1 ile 5 arasında olmalı.",
      "degerler.toplum_hizmeti.yer": "Bu alan boş bırakılamaz.", "degerler.toplum_hizmeti": "Girilmeli.", neden: "Boş." }))
      .toEqual({ gun: "Gün 1 ile 5 arasında olmalı.", th_yer: "Bu alan boş bırakılamaz.", ceza_kodu: "Girilmeli.", neden: "Boş." });
  });
});
