// Reading a class list from a CSV or XLSX file: the rows, a guess of which
// column holds which field (the user can change it), and the rows turned
// into the service's shape with the mistakes of each row listed.
import Papa from "papaparse";
import { parseDate } from "./dates.js";
import { normalizeClass, validateStudent } from "./validate.js";

export const IMPORT_FIELDS = [
  { key: "ogrenci_no", label: "Öğrenci no", required: true },
  { key: "ad", label: "Ad", required: true },
  { key: "soyad", label: "Soyad", required: true },
  { key: "sinif", label: "Sınıf", required: true },
  { key: "veli_adi", label: "Veli adı", required: false },
  { key: "veli_telefonu", label: "Veli telefonu", required: false },
  { key: "dogum_tarihi", label: "Doğum tarihi", required: false }
];

// Header words, compared without case or Turkish letters, that point to a field.
const HINTS = {
  ogrenci_no: ["ogrencino", "okulno", "numara", "no", "numarasi", "ogrencinumarasi"],
  ad: ["ad", "adi", "ogrenciadi", "isim"],
  soyad: ["soyad", "soyadi", "ogrencisoyadi"],
  sinif: ["sinif", "sinifi", "sube", "sinifsube"],
  veli_adi: ["veli", "veliadi", "veliadisoyadi", "veliadsoyad"],
  veli_telefonu: ["telefon", "velitelefonu", "velitel", "telefonu", "tel", "gsm"],
  dogum_tarihi: ["dogumtarihi", "dogum", "dtarihi"]
};

export function simplify(text) {
  return String(text ?? "")
    .toLocaleLowerCase("tr-TR")
    .replace(/ç/g, "c").replace(/ğ/g, "g").replace(/ı/g, "i").replace(/ö/g, "o").replace(/ş/g, "s").replace(/ü/g, "u")
    .replace(/[^a-z0-9]/g, "");
}

// {field: column index or -1} from the header row.
export function guessMapping(headers) {
  const mapping = {};
  const taken = new Set();
  for (const field of IMPORT_FIELDS) {
    const hints = HINTS[field.key];
    const index = headers.findIndex((header, i) => !taken.has(i) && hints.includes(simplify(header)));
    mapping[field.key] = index;
    if (index >= 0) taken.add(index);
  }
  return mapping;
}

export function parseCsv(text) {
  const clean = String(text).replace(/^\uFEFF/, "");
  const result = Papa.parse(clean, { skipEmptyLines: "greedy", delimitersToGuess: [";", ",", "\t"] });
  return result.data.map((row) => row.map((cell) => String(cell ?? "")));
}

// The rows of the first sheet of an XLSX file, cells as given (dates as Date).
export async function parseXlsx(buffer) {
  const { default: readXlsxFile } = await import("read-excel-file");
  const rows = await readXlsxFile(buffer);
  return rows.map((row) => row.map((cell) => (cell === null || cell === undefined ? "" : cell)));
}

function cellText(value) {
  if (value instanceof Date) return value;
  if (typeof value === "number") return String(value);
  return String(value ?? "").trim();
}

// rows[0] is the header. Returns {satirlar, hatalar}: satir is the row's
// number in the file (the header is row 1), as the user sees it.
export function buildImport(rows, mapping) {
  const satirlar = [];
  const hatalar = [];
  const seen = new Map();
  for (const field of IMPORT_FIELDS) {
    if (field.required && !(mapping[field.key] >= 0)) {
      hatalar.push({ satir: 1, alan: field.key, mesaj: `"${field.label}" sütunu seçilmedi.` });
    }
  }
  if (hatalar.length) return { satirlar, hatalar };
  rows.slice(1).forEach((row, i) => {
    const satir = i + 2;
    if (row.every((cell) => String(cell ?? "").trim() === "")) return;
    const record = { satir };
    for (const field of IMPORT_FIELDS) {
      const index = mapping[field.key];
      record[field.key] = index >= 0 ? cellText(row[index]) : "";
    }
    const rawDate = record.dogum_tarihi;
    if (rawDate === "" || rawDate === undefined) {
      delete record.dogum_tarihi;
    } else {
      const date = parseDate(rawDate);
      if (date) record.dogum_tarihi = date;
      else {
        hatalar.push({ satir, alan: "dogum_tarihi", mesaj: "Doğum tarihi okunamadı (gg.aa.yyyy yazın)." });
        record.dogum_tarihi = String(rawDate);
      }
    }
    const sinif = normalizeClass(record.sinif);
    if (sinif) record.sinif = sinif;
    const errors = validateStudent({ ...record, dogum_tarihi: undefined });
    for (const [alan, mesaj] of Object.entries(errors)) hatalar.push({ satir, alan, mesaj });
    if (record.ogrenci_no) {
      if (seen.has(record.ogrenci_no)) {
        hatalar.push({ satir, alan: "ogrenci_no", mesaj: `Bu numara ${seen.get(record.ogrenci_no)}. satırda da var.` });
      } else seen.set(record.ogrenci_no, satir);
    }
    satirlar.push(record);
  });
  if (satirlar.length === 0) hatalar.push({ satir: 1, alan: "", mesaj: "Dosyada öğrenci satırı yok." });
  return { satirlar, hatalar };
}
