// Reading a class list from a CSV or XLSX file: the rows, a guess of which
// column holds which field (the user can change it), and the rows turned
// into the service's shape. Whether a row is right is the service's to say
// (its dry run), so the preview and the import can never disagree.
import Papa from "papaparse";
import { parseDate } from "./dates.js";
import { normalizeClass } from "./validate.js";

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

// Lower case by the Turkish rules whatever locale data the browser has:
// "SINIFI", "Sınıfı" and "sınıfı" meet, and so do "İ" and "i".
export function simplify(text) {
  return String(text ?? "")
    .replace(/I/g, "ı").replace(/İ/g, "i").toLowerCase()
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

// A CSV file's bytes as text. Excel on a Turkish Windows saves Windows-1254,
// most other programs UTF-8: bytes that are valid UTF-8 are read so, the
// rest as Windows-1254. Control characters (a UTF-16 file, a binary file,
// the bytes Windows-1254 leaves undefined) mean neither reading is right.
export function decodeCsv(bytes) {
  let text;
  try {
    text = new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    text = new TextDecoder("windows-1254").decode(bytes);
  }
  // eslint-disable-next-line no-control-regex
  if (/[\u0000-\u0008\u000B\u000C\u000E-\u001F\u007F-\u009F]/.test(text)) {
    throw new Error("Dosyanın karakterleri okunamadı. Dosyayı Excel'de \"CSV UTF-8\" ya da \"CSV (virgülle ayrılmış)\" olarak yeniden kaydedip seçin.");
  }
  return text;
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
// number in the file (the header is row 1), as the user sees it; hatalar
// are only what the page alone can know (a required column not chosen, no
// rows). A date that cannot be read travels as written, for the service to
// refuse beside its row.
export function buildImport(rows, mapping) {
  const satirlar = [];
  const hatalar = [];
  for (const field of IMPORT_FIELDS) {
    if (field.required && !(mapping[field.key] >= 0)) {
      hatalar.push({ satir: 1, alan: field.key, mesaj: `"${field.label}" sütunu seçilmedi.` });
    }
  }
  if (hatalar.length) return { satirlar, hatalar };
  rows.slice(1).forEach((row, i) => {
    if (row.every((cell) => String(cell ?? "").trim() === "")) return;
    const record = { satir: i + 2 };
    for (const field of IMPORT_FIELDS) {
      const index = mapping[field.key];
      record[field.key] = index >= 0 ? cellText(row[index]) : "";
    }
    if (record.dogum_tarihi === "") delete record.dogum_tarihi;
    else record.dogum_tarihi = parseDate(record.dogum_tarihi) || String(record.dogum_tarihi);
    record.sinif = normalizeClass(record.sinif) || record.sinif;
    satirlar.push(record);
  });
  if (satirlar.length === 0) hatalar.push({ satir: 1, alan: "", mesaj: "Dosyada öğrenci satırı yok." });
  return { satirlar, hatalar };
}
