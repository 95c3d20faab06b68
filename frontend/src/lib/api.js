// Talks to the local service. The session cookie travels with same-origin
// requests; the page never sees the token. Every failure becomes an ApiError
// carrying the service's Turkish message and its per-field messages.
import { endpoints } from "./endpoints.js";

// The query builder lives beside the addresses; it stays importable from here.
export { withQuery } from "./endpoints.js";

export class ApiError extends Error {
  constructor(status, body) {
    super((body && body.message) || "İşlem yapılamadı. Bağlantıyı denetleyip yeniden deneyin.");
    this.status = status;
    this.code = (body && body.code) || "";
    this.fields = (body && body.fields) || {};
    this.rowErrors = (body && body.satir_hatalari) || [];
    // The student holding a number in the archive, when that is why a new
    // entry was refused.
    this.archivedStudent = (body && body.arsivdeki_ogrenci) || null;
  }
}

const lockListeners = new Set();

// Called with no argument whenever the service answers 423: the data were
// locked (a new run of the program) and the password has to be entered.
export function onLocked(listener) {
  lockListeners.add(listener);
  return () => lockListeners.delete(listener);
}

const diskListeners = new Set();

// Called with the service's {code, message} while the disk under the data
// fails, and with null once it has recovered: after any write goes through,
// or when the overview's answer says the disk is sound again.
export function onDiskState(listener) {
  diskListeners.add(listener);
  return () => diskListeners.delete(listener);
}

const DISK_CODES = new Set(["disk_dolu", "yazilamiyor", "disk_hatasi"]);

function tellDiskState(state) {
  diskListeners.forEach((listener) => listener(state));
}

export async function api(method, path, body) {
  const init = { method, credentials: "same-origin", cache: "no-store", headers: {} };
  if (body !== undefined) {
    init.headers["Content-Type"] = "application/json";
    init.body = JSON.stringify(body);
  }
  let response;
  try {
    response = await fetch(path, init);
  } catch {
    throw new ApiError(0, { message: "Programa ulaşılamadı. Pencereyi kapatıp programı yeniden açın." });
  }
  let answer = null;
  try {
    answer = await response.json();
  } catch {
    answer = null;
  }
  if (!response.ok) {
    if (response.status === 423) lockListeners.forEach((listener) => listener());
    const error = new ApiError(response.status, answer);
    if (DISK_CODES.has(error.code)) tellDiskState({ code: error.code, message: error.message });
    throw error;
  }
  if (method !== "GET") tellDiskState(null);
  else if (answer && typeof answer === "object" && "disk_durumu" in answer) tellDiskState(answer.disk_durumu);
  return answer;
}

export const get = (path) => api("GET", path);
export const post = (path, body) => api("POST", path, body);
export const put = (path, body) => api("PUT", path, body);

export const del = (path) => api("DELETE", path);

// The Yedekler screen's calls; a backup is named by its name in the list or
// by the handle of a file chosen in the window, never by a path.
export const backups = {
  list: () => get(endpoints.backups()),
  take: () => post(endpoints.backupTake()),
  progress: () => get(endpoints.backupTake()),
  setCopyPlace: (handle) => put(endpoints.backupCopyPlace(), { tutamak: handle }),
  check: (source, password) => post(endpoints.backupCheck(), { ...source, parola: password }),
  requestRestore: (source, password) => post(endpoints.backupRestore(), { ...source, parola: password }),
  cancelRestore: () => del(endpoints.backupRestore())
};
