// Every address of the local service that the page calls is built here and
// nowhere else, so a renamed route is mended in one file and a unit test can
// hold each address against the service's OpenAPI description. An entry
// names the methods the page uses on it, each with the query keys it may
// carry; placeholders are filled in order from the arguments, and a last
// object argument is the query.

// Builds "/api/v1/ogrenciler/?ara=..&sinif=.." leaving out empty values.
export function withQuery(path, query) {
  const params = new URLSearchParams();
  for (const [key, value] of Object.entries(query || {})) {
    if (value !== undefined && value !== null && value !== "" && value !== false) params.set(key, String(value));
  }
  const text = params.toString();
  return text ? `${path}?${text}` : path;
}

// The case's steps, each posted to an address of its own.
// The letters a case can give, each numbered by the service when first printed.
export const LETTER_KINDS = ["olay_tutanagi", "savunma_istemi", "kurul_karari", "veli_bildirimi"];

export const CASE_STEPS = ["savunma-istemi", "savunma", "onay", "bildirim", "itiraz", "itiraz-iletimi", "itiraz-sonucu", "duzeltme", "geri-al", "eokul"];

function route(template, methods, choices = {}) {
  const queryKeys = Object.values(methods).flat();
  const names = [...template.matchAll(/\{(\w+)\}/g)].map((m) => m[1]);
  const build = (...args) => {
    const query = args.length > names.length ? args[names.length] : undefined;
    for (const key of Object.keys(query || {})) {
      // A key the service does not read would be dropped silently there.
      if (!queryKeys.includes(key)) throw new Error(`${template} adresi "${key}" sorgusunu almaz.`);
    }
    let at = 0;
    const path = template.replace(/\{(\w+)\}/g, (_, name) => {
      const value = String(args[at++] ?? "");
      if (choices[name] && !choices[name].includes(value)) throw new Error(`${template} adresinde "${value}" yok.`);
      return encodeURIComponent(value);
    });
    return withQuery(path, query);
  };
  return Object.assign(build, { template, methods, choices });
}

export const endpoints = {
  setupStatus: route("/api/v1/setup/status/", { GET: [] }),
  securityStatus: route("/api/v1/guvenlik/durum/", { GET: [] }),
  password: route("/api/v1/guvenlik/parola/", { POST: [] }),
  unlock: route("/api/v1/guvenlik/ac/", { POST: [] }),
  school: route("/api/v1/okul/", { GET: [], PUT: [] }),
  catalogue: route("/api/v1/katalog/", { GET: [] }),
  students: route("/api/v1/ogrenciler/", { GET: ["ara", "sinif", "arsiv", "sirala", "adet", "atla"], POST: [] }),
  classes: route("/api/v1/ogrenciler/siniflar/", { GET: [] }),
  studentImport: route("/api/v1/ogrenciler/ice-aktar/", { POST: ["deneme"] }),
  student: route("/api/v1/ogrenciler/{id}/", { GET: [], PUT: [] }),
  studentArchive: route("/api/v1/ogrenciler/{id}/arsivle/", { POST: [] }),
  studentUnarchive: route("/api/v1/ogrenciler/{id}/arsivden-cikar/", { POST: [] }),
  studentFile: route("/api/v1/ogrenciler/{id}/dosya/", { GET: [] }),
  incidents: route("/api/v1/olaylar/", { POST: [] }),
  incident: route("/api/v1/olaylar/{id}/", { GET: [], PUT: [] }),
  cases: route("/api/v1/vakalar/", { GET: ["asama"] }),
  case: route("/api/v1/vakalar/{id}/", { GET: [] }),
  caseLetters: route("/api/v1/vakalar/{id}/yazilar/", { GET: [] }),
  caseLetter: route("/api/v1/vakalar/{id}/yazilar/{tur}/", { POST: [] }, { tur: LETTER_KINDS }),
  caseCorrection: route("/api/v1/vakalar/{id}/duzeltme/", { POST: ["deneme"] }),
  caseStep: route("/api/v1/vakalar/{id}/{step}/", { POST: [] }, { step: CASE_STEPS }),
  meetings: route("/api/v1/kurul-toplantilari/", { POST: [] }),
  meeting: route("/api/v1/kurul-toplantilari/{id}/", { GET: [] }),
  overview: route("/api/v1/ozet/", { GET: ["yil"] }),
  // The Yedekler screen's.
  backups: route("/api/v1/yedekler/", { GET: [] }),
  backupTake: route("/api/v1/yedekler/al/", { GET: [], POST: [] }),
  backupCopyPlace: route("/api/v1/yedekler/ikinci-yer/", { PUT: [] }),
  backupCheck: route("/api/v1/yedekler/denetle/", { POST: [] }),
  backupRestore: route("/api/v1/yedekler/geri-yukle/", { POST: [], DELETE: [] })
};
