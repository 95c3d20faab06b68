// Checks done before a form is sent: only that the fields the service
// requires are filled, and that a typed date could be read (the service sees
// the ISO date, never what was typed). Every rule on a value's form is the
// service's, and its messages take their place beside the same fields.
import { isIsoDate } from "./dates.js";

export function turkishUpper(text) {
  return String(text ?? "").toLocaleUpperCase("tr-TR");
}

// "9a", "9/A", "9 - a", "10-b" -> "9-A", "10-B"; null when it is no class
// of grades 9 to 12 with a letter A to Z.
export function normalizeClass(text) {
  const match = /^\s*(9|10|11|12)\s*[-/ ]?\s*([A-Za-zÇĞİÖŞÜçğıöşü])\s*$/.exec(String(text ?? ""));
  if (!match) return null;
  // Class letters are the Latin A to Z; "i" and "ı" both mean the class I.
  const letter = turkishUpper(match[2]).replace("İ", "I");
  if (!/^[A-Z]$/.test(letter)) return null;
  return `${match[1]}-${letter}`;
}

const REQUIRED = "Bu alan boş bırakılamaz.";

export function validateStudent(values) {
  const errors = {};
  for (const field of ["ogrenci_no", "ad", "soyad", "sinif"]) {
    if (!String(values[field] ?? "").trim()) errors[field] = REQUIRED;
  }
  if (values.dogum_tarihi && !isIsoDate(values.dogum_tarihi)) {
    errors.dogum_tarihi = "Geçerli bir tarih girin.";
  }
  return errors;
}

export function validateSchool(values) {
  const errors = {};
  for (const field of ["ad", "egitim_yili"]) {
    if (!String(values[field] ?? "").trim()) errors[field] = REQUIRED;
  }
  return errors;
}

export function validateIncident(values) {
  const errors = {};
  if (!isIsoDate(values.tarih)) errors.tarih = "Geçerli bir tarih girin.";
  for (const field of ["yer", "aciklama"]) {
    if (!String(values[field] ?? "").trim()) errors[field] = REQUIRED;
  }
  if (!values.ogrenci_idleri || values.ogrenci_idleri.length === 0) {
    errors.ogrenci_idleri = "Olaya karışan en az bir öğrenci seçin.";
  }
  // The incident's behaviour is one of two fields, either of them filled.
  if (!values.davranis_kodu && !String(values.davranis_metni ?? "").trim()) {
    errors.davranis_kodu = "Katalogdan bir davranış seçin ya da davranışı kendiniz yazın.";
  }
  return errors;
}
