import { describe, expect, it } from "vitest";
import { normalizeClass, validateIncident, validateSchool, validateStudent } from "./validate.js";

describe("class names", () => {
  it.each([
    ["9-A", "9-A"], ["9a", "9-A"], ["10/b", "10-B"], [" 12 - f ", "12-F"], ["11 C", "11-C"],
    ["9-G", "9-G"], ["10 z", "10-Z"],
    ["8-A", null], ["13-A", null], ["9-Ç", null], ["9-ı", "9-I"], ["9-i", "9-I"], ["", null], ["9-AB", null]
  ])("%j -> %j", (text, klass) => {
    expect(normalizeClass(text)).toBe(klass);
  });
});

// The page checks only that the fields the service requires are filled and
// that a typed date can be read; every rule on a value's form is left to the
// service, whose answer is shown beside the field.
describe("student form", () => {
  const good = { ogrenci_no: "123", ad: "Ayşe", soyad: "Yılmaz", sinif: "9-A", veli_adi: "", veli_telefonu: "0532 123 45 67" };

  it.each([
    ["a number the school writes its own way", { ogrenci_no: "2024/15-B" }],
    ["a class the service will refuse", { sinif: "13-A" }],
    ["a phone number the service will refuse", { veli_telefonu: "12345" }],
    ["no guardian's details at all", { veli_adi: "", veli_telefonu: "" }]
  ])("leaves %s to the service", (_, change) => {
    expect(validateStudent({ ...good, ...change })).toEqual({});
  });

  it("names each empty required field and a date it cannot read", () => {
    expect(validateStudent({ ...good, ad: " ", ogrenci_no: "", soyad: undefined, sinif: "\t", dogum_tarihi: "31.02.2010" })).toEqual({
      ad: "Bu alan boş bırakılamaz.",
      ogrenci_no: "Bu alan boş bırakılamaz.",
      soyad: "Bu alan boş bırakılamaz.",
      sinif: "Bu alan boş bırakılamaz.",
      dogum_tarihi: "Geçerli bir tarih girin."
    });
  });
});

describe("school settings", () => {
  it.each([
    ["2026-2027", undefined],
    ["2026", undefined],
    ["", "Bu alan boş bırakılamaz."],
    ["  ", "Bu alan boş bırakılamaz."]
  ])("year %j", (year, message) => {
    expect(validateSchool({ ad: "Atatürk Lisesi", egitim_yili: year }).egitim_yili).toBe(message);
  });

  it("needs the school's name", () => {
    expect(validateSchool({ ad: "", egitim_yili: "2026-2027" })).toEqual({ ad: "Bu alan boş bırakılamaz." });
  });
});

describe("incident form", () => {
  const good = { tarih: "2026-12-14", yer: "Kantin", aciklama: "Kavga", bildiren: "Nöbetçi öğretmen", ogrenci_idleri: [{ id: 1 }], davranis_kodu: "164-1-a", davranis_metni: "" };

  it.each([
    ["a catalogue behaviour", {}],
    ["a behaviour written out", { davranis_kodu: "", davranis_metni: "Sınıfta yüksek sesle müzik" }],
    ["no reporter, which the service takes", { bildiren: "" }],
    ["a date ahead, which the service judges against its own today", { tarih: "2099-01-01" }]
  ])("sends %s", (_, change) => {
    expect(validateIncident({ ...good, ...change })).toEqual({});
  });

  it("refuses an unreadable date, empty fields, no student and no behaviour", () => {
    const errors = validateIncident({ ...good, tarih: "14.13.2026", yer: " ", aciklama: "", ogrenci_idleri: [], davranis_kodu: "", davranis_metni: " " });
    expect(errors).toEqual({
      tarih: "Geçerli bir tarih girin.",
      yer: "Bu alan boş bırakılamaz.",
      aciklama: "Bu alan boş bırakılamaz.",
      ogrenci_idleri: "Olaya karışan en az bir öğrenci seçin.",
      davranis_kodu: "Katalogdan bir davranış seçin ya da davranışı kendiniz yazın."
    });
  });
});
