import { useState } from "preact/hooks";
import { get, post } from "../lib/api.js";
import { endpoints } from "../lib/endpoints.js";
import { documentPdf } from "../lib/bridge.js";
import { formatDate, todayIso } from "../lib/dates.js";
import { documentName } from "../lib/docname.js";
import { useLoad } from "../lib/useLoad.js";
import { roleName } from "../lib/board.js";
import { Loading } from "../ui.jsx";

// The letters' texts are loaded with the first document opened, so that the
// rest of the page loads without them.
const loadTexts = () => import("../lib/documents.js");

async function loadCaseDocument(kind, caseId) {
  const [texts, kase, school, catalogue, letters] = await Promise.all([
    loadTexts(), get(endpoints.case(caseId)), get(endpoints.school()), get(endpoints.catalogue()),
    get(endpoints.caseLetters(caseId)).catch(() => ({ yazilar: [] }))
  ]);
  let meeting = null;
  if (kind === "kurul_karari" && kase.karar?.toplanti_id) {
    meeting = await get(endpoints.meeting(kase.karar.toplanti_id)).catch(() => null);
  }
  let incident = { ...(kase.olay || {}) };
  if (kind === "olay_tutanagi" && incident.id) {
    // Every student of the incident, not only this case's own.
    const whole = await get(endpoints.incident(incident.id)).catch(() => null);
    if (whole) incident = { ...incident, vakalar: whole.vakalar };
  }
  const behaviour = (catalogue.davranislar || []).find((d) => d.kod === incident.davranis_kodu);
  if (behaviour) {
    if (!incident.davranis_metni) incident.davranis_metni = behaviour.metin;
    incident.davranis_maddesi = behaviour.madde;
  }
  const letter = (letters.yazilar || []).find((y) => y.tur === kind) || null;
  // The letters name the attendees by name and read each one's role from
  // the school's members, written out for a reader.
  if (meeting?.katilanlar) meeting = { ...meeting, katilanlar: meeting.katilanlar.map((k) => (typeof k === "string" ? k : k.ad)) };
  const members = (school.kurul_uyeleri || []).map((m) => ({ ...m, gorev: roleName(m.gorev) }));
  return { texts, kase: { ...kase, olay: incident, yazi: letter }, school: { ...school, kurul_uyeleri: members }, meeting,
    catalogue };
}

async function loadStudentFile(studentId) {
  const [texts, file, school] = await Promise.all([
    loadTexts(), get(endpoints.studentFile(studentId)), get(endpoints.school())
  ]);
  return { texts, file, school };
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

function Signer({ s }) {
  return (
    <div class="signature">
      <p class="sig-line">İmza: ....................</p>
      <p class="sig-name">{s.name || "\u00a0"}</p>
      <p class="sig-role">{s.role}</p>
    </div>
  );
}

export function Letter({ doc, label }) {
  return (
    <article class="document" aria-label={label}>
      <header class="doc-heading">
        {doc.heading.map((line, i) => <p key={i}>{line}</p>)}
      </header>
      <div class="doc-sayi">
        {doc.sayi ? <p>Sayı: {doc.sayi}</p> : <p />}
        <p class="doc-date">{formatDate(doc.date)}</p>
      </div>
      <p class="doc-konu">Konu: {doc.konu}</p>
      {/* A letter without a title of its own (a plain official letter) still
          names the screen for a reader; the printed page leaves it out. */}
      {doc.title ? <h1 class="doc-title">{doc.title}</h1> : <h1 class="visually-hidden screen-only">{label}</h1>}
      {doc.decisionNo && <p class="doc-decision-no">Karar No: {doc.decisionNo}</p>}
      {doc.to && <div class="doc-to">{doc.to.map((line, i) => <p key={i}>{line}</p>)}</div>}
      <table class="doc-table">
        <tbody>{doc.table.map(([label, value], i) => <tr key={i}><th scope="row">{label}</th><td>{value}</td></tr>)}</tbody>
      </table>
      {doc.paragraphs.map((text, i) => <p key={i} class="doc-paragraph">{text}</p>)}
      <p class="doc-basis">{doc.basis}</p>
      {doc.signatures.length > 0 && (
        <div class="doc-signatures">
          {doc.signatures.map((s, i) => (
            <div key={i} class="signature"><p class="sig-name">{s.name || "\u00a0"}</p><p class="sig-role">{s.role}</p></div>
          ))}
        </div>
      )}
      {doc.signers?.length > 0 && (
        <div class="doc-signers">{doc.signers.map((s, i) => <Signer key={i} s={s} />)}</div>
      )}
      {doc.olur && (
        <div class="doc-olur">
          <p>OLUR</p>
          <p>{doc.olur.date ? formatDate(doc.olur.date) : "..../..../........"}</p>
          <p class="sig-name">{doc.olur.name || "\u00a0"}</p>
          <p class="sig-role">{doc.olur.role}</p>
        </div>
      )}
      {doc.receipt && (
        <div class="doc-receipt">
          <p>Tebliğ tarihi: ..../..../........</p>
          {doc.receipt.map((who) => <p key={who}>{who}: ............................ İmza: ............</p>)}
        </div>
      )}
    </article>
  );
}

// Prints once the page shows what it prints (the number the server gave).
const afterRender = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

export function DocumentView({ kind, caseId }) {
  const isFile = kind === "ogrenci_dosyasi";
  const loaded = useLoad(() => (isFile ? loadStudentFile(caseId) : loadCaseDocument(kind, caseId)), [kind, caseId]);
  const [letter, setLetter] = useState(null);
  const [result, setResult] = useState(null);
  const [busy, setBusy] = useState(false);
  if (!loaded.data) return <Loading error={loaded.error} />;
  const { texts } = loaded.data;
  if (!isFile && !texts.BUILDERS[kind]) return <p role="alert">Böyle bir belge yok.</p>;
  let doc;
  let back;
  let student;
  if (isFile) {
    doc = texts.ogrenciDosyasi(loaded.data.school, loaded.data.file, todayIso());
    back = `#/ogrenci/${caseId}`;
    student = loaded.data.file.ogrenci;
  } else {
    const { kase, school, meeting, catalogue } = loaded.data;
    const shown = letter ? { ...kase, yazi: letter } : kase;
    doc = texts.BUILDERS[kind](school, shown, todayIso(), meeting, catalogue);
    back = `#/vaka/${kase.id}`;
    student = kase.ogrenci;
  }
  const name = documentName(texts.DOCUMENTS[kind], student);
  const print = async () => {
    setBusy(true);
    setResult(null);
    if (!isFile) {
      // The number is the server's: given on the first print, the same on a reprint.
      try {
        setLetter(await post(endpoints.caseLetter(caseId, kind), {}));
        await afterRender();
      } catch (error) {
        setResult({ ok: false, message: error.message });
        setBusy(false);
        return;
      }
    }
    const r = await documentPdf("print", name);
    setResult(r);
    setBusy(false);
  };
  return (
    <>
      <div class="document-tools no-print">
        <a href={back}>{isFile ? "← Öğrenciye dön" : "← Vakaya dön"}</a>
        <button type="button" id="belge-yazdir" onClick={print} disabled={busy}>Yazdır / PDF olarak kaydet</button>
        <PrintResult result={result} />
      </div>
      <Letter doc={doc} label={texts.DOCUMENTS[kind]} />
    </>
  );
}
