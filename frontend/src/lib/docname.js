// The name a printed document is saved under: "<Belge> - <Ad Soyad>". The
// window checks it again and refuses names a file system cannot hold; the
// page checks first so that it never proposes such a name.

const RESERVED = /^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])(\..*)?$/i;

// null when `name` may be proposed, else the Turkish reason.
export function documentNameProblem(name) {
  const text = String(name ?? "");
  if (!text.trim()) return "Belge adı boş olamaz.";
  if ([...text].length > 120) return "Belge adı en çok 120 karakter olabilir.";
  if (/[\\/]/.test(text) || text.includes("..")) return "Belge adında / \\ ya da .. bulunamaz.";
  // eslint-disable-next-line no-control-regex
  if (/[<>:"|?*\u0000-\u001f\u007f]/.test(text)) return "Belge adında < > : \" | ? * ya da denetim karakteri bulunamaz.";
  if (RESERVED.test(text.trim())) return "Bu ad Windows'ta ayrılmış bir addır; başka bir ad seçin.";
  return null;
}

// A safe name from the document's title and the student's name: characters
// a file cannot hold become spaces, and the result is cut to 120.
export function documentName(title, student) {
  const who = student ? `${student.ad ?? ""} ${student.soyad ?? ""}`.trim() : "";
  let name = who ? `${title} - ${who}` : title;
  // eslint-disable-next-line no-control-regex
  name = name.replace(/[<>:"|?*\\/\u0000-\u001f\u007f]/g, " ").replace(/\.{2,}/g, ".").replace(/\s+/g, " ").trim();
  const chars = [...name];
  if (chars.length > 120) name = chars.slice(0, 120).join("").trim();
  if (documentNameProblem(name)) name = title;
  return name;
}
