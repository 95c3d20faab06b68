import { useState } from "preact/hooks";
import { get } from "../lib/api.js";
import { documentPdf } from "../lib/bridge.js";
import { formatDate, todayIso } from "../lib/dates.js";
import { documentName } from "../lib/docname.js";
import { BUILDERS, DOCUMENTS } from "../lib/documents.js";
import { useLoad } from "../lib/useLoad.js";
import { roleName } from "../lib/board.js";
import { Loading } from "../ui.jsx";

async function loadDocument(kind, caseId) {
  const [kase, school, catalogue] = await Promise.all([
    get(`/api/v1/vakalar/${caseId}/`), get("/api/v1/okul/"), get("/api/v1/katalog/")
  ]);
  let meeting = null;
  if (kind === "kurul_karari" && kase.karar?.toplanti_id) {
    meeting = await get(`/api/v1/kurul-toplantilari/${kase.karar.toplanti_id}/`).catch(() => null);
  }
  const incident = { ...(kase.olay || {}) };
  if (!incident.davranis_metni && incident.davranis_kodu) {
    const found = (catalogue.davranislar || []).find((d) => d.kod === incident.davranis_kodu);
    if (found) incident.davranis_metni = found.metin;
  }
  // The letters name the attendees by name and read each one's role from
  // the school's members, written out for a reader.
  if (meeting?.katilanlar) meeting = { ...meeting, katilanlar: meeting.katilanlar.map((k) => (typeof k === "string" ? k : k.ad)) };
  const members = (school.kurul_uyeleri || []).map((m) => ({ ...m, gorev: roleName(m.gorev) }));
  return { kase: { ...kase, olay: incident }, school: { ...school, kurul_uyeleri: members }, meeting };
}

// The print action's outcome: where the file went and an offer to open it.
function PrintResult({ result }) {
  const [openMessage, setOpenMessage] = useState("");
  if (!result) return null;
  if (result.browser) return null;
  if (!result.ok) return <p class="message--error" role="alert">{result.message}</p>;
  const open = () => documentPdf("open", result.file).then((r) => setOpenMessage(r.ok ? "" : r.message));
  return (
    <div class="message--ok" role="status">
      <p>Belge kaydedildi: <strong>{result.file}</strong> ({result.folder})</p>
      <button type="button" onClick={open}>Belgeyi aç</button>
      {openMessage && <p class="message--error">{openMessage}</p>}
    </div>
  );
}

export function DocumentView({ kind, caseId }) {
  const loaded = useLoad(() => loadDocument(kind, caseId), [kind, caseId]);
  const [result, setResult] = useState(null);
  const [busy, setBusy] = useState(false);
  if (!BUILDERS[kind]) return <p role="alert">Böyle bir belge yok.</p>;
  if (!loaded.data) return <Loading error={loaded.error} />;
  const { kase, school, meeting } = loaded.data;
  const doc = BUILDERS[kind](school, kase, todayIso(), meeting);
  const name = documentName(DOCUMENTS[kind], kase.ogrenci);
  const print = () => {
    setBusy(true);
    setResult(null);
    documentPdf("print", name).then((r) => { setResult(r); setBusy(false); });
  };
  return (
    <>
      <div class="document-tools no-print">
        <a href={`#/vaka/${kase.id}`}>← Vakaya dön</a>
        <button type="button" id="belge-yazdir" onClick={print} disabled={busy}>Yazdır / PDF olarak kaydet</button>
        <PrintResult result={result} />
      </div>
      <article class="document" aria-label={DOCUMENTS[kind]}>
        <header class="doc-heading">
          {doc.heading.map((line, i) => <p key={i}>{line}</p>)}
        </header>
        <p class="doc-date">{formatDate(doc.date)}</p>
        <h1 class="doc-title">{doc.title}</h1>
        {doc.to && <p class="doc-to">{doc.to}</p>}
        <table class="doc-table">
          <tbody>{doc.table.map(([label, value]) => <tr key={label}><th scope="row">{label}</th><td>{value}</td></tr>)}</tbody>
        </table>
        {doc.paragraphs.map((text, i) => <p key={i} class="doc-paragraph">{text}</p>)}
        <div class="doc-signatures">
          {doc.signatures.map((s, i) => (
            <div key={i} class="signature"><p class="sig-name">{s.name || "\u00a0"}</p><p class="sig-role">{s.role}</p></div>
          ))}
        </div>
        {doc.receipt && (
          <div class="doc-receipt">
            <p>Tebliğ tarihi: ..../..../........</p>
            {doc.receipt.map((who) => <p key={who}>{who}: ............................ İmza: ............</p>)}
          </div>
        )}
      </article>
    </>
  );
}
