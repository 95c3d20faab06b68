import { useState } from "preact/hooks";
import { get, post } from "../lib/api.js";
import { endpoints } from "../lib/endpoints.js";
import { useForm } from "../lib/form.js";
import { normalizeClass, validateStudent } from "../lib/validate.js";
import { formatDate } from "../lib/dates.js";
import { useLoad } from "../lib/useLoad.js";
import { DateField, Field, FormMessage, Loading, UnarchiveButton, useConfirm, useFocusOnOpen } from "../ui.jsx";
import { ImportPanel } from "./Import.jsx";

// Rows a page shows at once: a school's whole list would be thousands of
// rows and tab stops.
export const PAGE = 50;

const BLANK = { ogrenci_no: "", ad: "", soyad: "", sinif: "", veli_adi: "", veli_telefonu: "", veli_adresi: "", dogum_tarihi: "" };

export function studentBody(values) {
  const body = { ...values, sinif: normalizeClass(values.sinif) || values.sinif };
  // null empties a stored date; a member left out would keep it.
  if (!body.dogum_tarihi) body.dogum_tarihi = null;
  return body;
}

const STUDENT_FIELDS = [["ogrenci_no", "Öğrenci no"], ["ad", "Ad"], ["soyad", "Soyad"], ["sinif", "Sınıf"],
  ["veli_adi", "Veli adı soyadı"], ["veli_telefonu", "Veli telefonu"], ["veli_adresi", "Veli adresi"],
  ["dogum_tarihi", "Doğum tarihi"]];

// `loadCurrent` (an edit): a save refused because the record changed
// meanwhile offers to load it as it is now, shown beside what was typed;
// the typed values stay and the next save is made at the current version
// (sent to `save` as "surum").
export function StudentForm({ initial, onSaved, submitLabel, save, loadCurrent }) {
  const form = useForm(initial || BLANK, validateStudent);
  const box = useFocusOnOpen();
  // A number held by a student in the archive: the form offers to bring
  // that student back instead of adding a second record.
  const [archived, setArchived] = useState(null);
  const [stale, setStale] = useState(false);
  const [current, setCurrent] = useState(null);
  const reload = () => loadCurrent().then((fresh) => {
    setCurrent(fresh);
    setStale(false);
    form.setMessage({ text: "Güncel kayıt yüklendi. Yazdıklarınız duruyor; karşılaştırıp yeniden kaydedin.", kind: "ok", focus: Date.now() });
  }, (error) => form.setMessage({ text: error.message, kind: "error", focus: Date.now() }));
  const submit = (event) => {
    event.preventDefault();
    setArchived(null);
    setStale(false);
    form.submit(async (values) => {
      let saved;
      try {
        saved = await save(current ? { ...studentBody(values), surum: current.surum } : studentBody(values));
      } catch (error) {
        setArchived(error.archivedStudent);
        setStale(error.code === "surum_catismasi" && !!loadCurrent);
        throw error;
      }
      if (!initial) form.reset(BLANK);
      onSaved(saved);
      return saved;
    }, "Öğrenci kaydedildi.");
  };
  return (
    <form ref={box} onSubmit={submit} noValidate class="student-form">
      <div class="grid">
        <Field form={form} name="ogrenci_no" label="Öğrenci no" required />
        <Field form={form} name="ad" label="Ad" required />
        <Field form={form} name="soyad" label="Soyad" required />
        <Field form={form} name="sinif" label="Sınıf" hint="Örnek: 9-A" required />
        <Field form={form} name="veli_adi" label="Veli adı soyadı" />
        <Field form={form} name="veli_telefonu" label="Veli telefonu" type="tel" />
        <Field form={form} name="veli_adresi" label="Veli adresi (bildirim yazısı için)" />
        <DateField form={form} name="dogum_tarihi" label="Doğum tarihi" />
      </div>
      <div class="actions">
        <button type="submit" disabled={form.busy}>{submitLabel || "Öğrenciyi ekle"}</button>
        {stale && <button type="button" onClick={reload}>Güncel kaydı yükle</button>}
      </div>
      <FormMessage message={form.message} />
      {current && (
        <table class="list compare" aria-label="Güncel kayıt ve yazdıklarınız">
          <thead><tr><th scope="col">Alan</th><th scope="col">Güncel kayıt</th><th scope="col">Sizin yazdığınız</th></tr></thead>
          <tbody>
            {STUDENT_FIELDS.map(([key, label]) => {
              const shown = (v) => (key === "dogum_tarihi" ? formatDate(v || "") : v || "");
              const now = shown(current[key]), typed = shown(form.values[key]);
              return <tr key={key} class={now !== typed ? "changed" : ""}><th scope="row">{label}</th><td>{now}</td><td>{typed}</td></tr>;
            })}
          </tbody>
        </table>
      )}
      {archived && <p class="notice">{archived.ad} {archived.soyad} ({archived.sinif}, {archived.ogrenci_no}) arşivde.{" "}
        <UnarchiveButton student={archived}
          onDone={(saved) => { setArchived(null); form.reset(BLANK); form.setMessage({ text: `${saved.ad} ${saved.soyad} arşivden çıkarıldı.`, kind: "ok", focus: Date.now() }); onSaved(saved); }}
          onError={(error) => form.setMessage({ text: error.message, kind: "error", focus: Date.now() })} /></p>}
    </form>
  );
}

// Numbers stored before letter case stopped telling them apart: each group
// as one line, for the user to renumber all but one.
export function clashLines(groups) {
  return (groups || []).map((group) =>
    group.map((s) => `${s.ogrenci_no} (${s.ad} ${s.soyad}, ${s.sinif}${s.arsivde ? ", arşivde" : ""})`).join(" ve "));
}

function NumberClashes({ groups }) {
  const lines = clashLines(groups);
  if (lines.length === 0) return null;
  return (
    <div class="notice" role="status">
      <p>Bu numaralar yalnızca büyük-küçük harfle ayrılıyor ve aynı numara sayılıyor. Her gruptan birinin numarasını
        değiştirin:</p>
      <ul>{lines.map((line) => <li key={line}>{line}</li>)}</ul>
    </div>
  );
}

function ArchiveButton({ student, onDone }) {
  const [open, setOpen] = useState(false);
  const [reason, setReason] = useState("");
  const [error, setError] = useState("");
  const box = useFocusOnOpen(open);
  const question = useConfirm();
  if (!open) {
    return <button type="button" class="secondary" onClick={() => setOpen(true)}>
      Arşivle<span class="visually-hidden"> ({student.ad} {student.soyad})</span></button>;
  }
  const id = `arsiv-${student.id}`;
  const archive = () => {
    post(endpoints.studentArchive(student.id), { neden: reason, surum: student.surum }).then(
      () => { setOpen(false); onDone(); },
      (e) => setError(e.fields.neden || e.message)
    );
  };
  const send = (event) => {
    event.preventDefault();
    if (!reason.trim()) return archive();  // the service names what is missing
    question.ask({
      title: `${student.ad} ${student.soyad} arşivlensin mi?`,
      effect: "Öğrenci listeden ve olay seçiminden kalkar; yeni olay eklenemez. Kayıtları silinmez, öğrenci sonradan arşivden çıkarılabilir.",
      confirmLabel: "Arşivle",
      onConfirm: archive
    });
  };
  return (
    <form ref={box} class="inline-form" onSubmit={send}>
      <label for={id}>Arşivleme nedeni</label>
      <input id={id} value={reason} onInput={(e) => setReason(e.currentTarget.value)} placeholder="Nakil, mezuniyet…" />
      <button type="submit">Arşivle</button>
      <button type="button" class="secondary" onClick={() => setOpen(false)}>Vazgeç</button>
      {error && <p class="field-error" role="alert">{error}</p>}
      {question.dialog}
    </form>
  );
}

export function Students() {
  const [search, setSearch] = useState("");
  const [klass, setKlass] = useState("");
  const [archived, setArchived] = useState(false);
  const [panel, setPanel] = useState("");
  const [order, setOrder] = useState("sinif");
  const [page, setPage] = useState(0);
  const classes = useLoad(() => get(endpoints.classes()), []);
  const list = useLoad(
    () => get(endpoints.students({ ara: search.trim(), sinif: klass, arsiv: archived ? 1 : "",
      sirala: order === "sinif" ? "" : order, adet: PAGE, atla: page * PAGE })),
    [search, klass, archived, order, page]
  );
  // A new choice starts again from the first page.
  const choose = (setter) => (value) => { setter(value); setPage(0); };
  const refresh = () => { classes.reload(); list.reload(); };
  const students = list.data?.ogrenciler || [];
  const total = list.data?.toplam ?? students.length;
  const pages = Math.max(1, Math.ceil(total / PAGE));

  return (
    <section aria-labelledby="ogrenciler-baslik">
      <h1 id="ogrenciler-baslik">Öğrenciler</h1>
      <div class="toolbar">
        <div class="field">
          <label for="ogrenci-ara">Ara (ad, soyad ya da numara)</label>
          <input id="ogrenci-ara" type="search" value={search} onInput={(e) => choose(setSearch)(e.currentTarget.value)} />
        </div>
        <div class="field">
          <label for="sinif-sec">Sınıf</label>
          <select id="sinif-sec" value={klass} onChange={(e) => choose(setKlass)(e.currentTarget.value)}>
            <option value="">Bütün sınıflar</option>
            {(classes.data?.siniflar || []).map((c) => (
              <option key={c.sinif} value={c.sinif}>{c.sinif} ({c.ogrenci_sayisi})</option>
            ))}
          </select>
        </div>
        <div class="field">
          <label for="sirala-sec">Sıralama</label>
          <select id="sirala-sec" value={order} onChange={(e) => choose(setOrder)(e.currentTarget.value)}>
            <option value="sinif">Sınıf ve numara</option>
            <option value="soyad">Soyadı ve adı (A–Z)</option>
          </select>
        </div>
        <label class="check"><input type="checkbox" checked={archived} onChange={(e) => choose(setArchived)(e.currentTarget.checked)} /> Arşivdekiler de</label>
        <button type="button" class="secondary" aria-expanded={panel === "ekle"} onClick={() => setPanel(panel === "ekle" ? "" : "ekle")}>Öğrenci ekle</button>
        <button type="button" class="secondary" aria-expanded={panel === "aktar"} onClick={() => setPanel(panel === "aktar" ? "" : "aktar")}>Dosyadan aktar</button>
      </div>
      {panel === "ekle" && (
        <section class="panel" aria-label="Öğrenci ekle">
          <h2>Öğrenci ekle</h2>
          <StudentForm save={(body) => post(endpoints.students(), body)} onSaved={refresh} />
        </section>
      )}
      {panel === "aktar" && <ImportPanel onImported={() => { refresh(); }} />}
      <NumberClashes groups={list.data?.numara_cakismalari} />
      {!list.data ? <Loading error={list.error} /> : students.length === 0 ? (
        <p>Bu seçimde öğrenci yok.</p>
      ) : (
        <table class="list">
          <caption class="visually-hidden">Öğrenci listesi</caption>
          <thead><tr><th scope="col">Sınıf</th><th scope="col">No</th><th scope="col">Ad soyad</th><th scope="col">Veli</th><th scope="col"><span class="visually-hidden">İşlemler</span></th></tr></thead>
          <tbody>
            {students.map((s) => (
              <tr key={s.id} class={s.arsivde ? "archived" : ""}>
                <td>{s.sinif}</td>
                <td>{s.ogrenci_no}</td>
                <td><a href={`#/ogrenci/${s.id}`}>{s.ad} {s.soyad}</a>{s.arsivde && <span class="badge"> Arşivde</span>}</td>
                <td>{s.veli_adi}</td>
                <td>{s.arsivde ? <UnarchiveButton student={s} onDone={refresh} /> : <ArchiveButton student={s} onDone={refresh} />}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {list.data && total > PAGE && (
        <nav class="pager" aria-label="Öğrenci listesi sayfaları">
          <button type="button" class="secondary" disabled={page === 0} onClick={() => setPage(page - 1)}>Önceki sayfa</button>
          <span>{page * PAGE + 1}–{Math.min(total, (page + 1) * PAGE)} / {total} öğrenci (sayfa {page + 1} / {pages})</span>
          <button type="button" class="secondary" disabled={page + 1 >= pages} onClick={() => setPage(page + 1)}>Sonraki sayfa</button>
        </nav>
      )}
    </section>
  );
}
