import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { get, post } from "../lib/api.js";
import { endpoints } from "../lib/endpoints.js";
import { useMessage } from "../lib/form.js";
import { UnarchiveButton, useFocusOnOpen } from "../ui.jsx";
import { IMPORT_FIELDS, buildImport, decodeCsv, guessMapping, parseCsv, parseXlsx } from "../lib/importer.js";

const FIELD_LABEL = Object.fromEntries(IMPORT_FIELDS.map((f) => [f.key, f.label]));

// A row whose number belongs to a student in the archive: that student
// (read by the id the service named) can come back, number and record kept,
// and the row is then left out of the import.
function ArchivedRow({ id, onBack }) {
  const [student, setStudent] = useState(null);
  useEffect(() => { get(endpoints.student(id)).then(setStudent, () => setStudent(null)); }, [id]);
  if (!student) return null;
  return <> <UnarchiveButton student={student} onDone={onBack} /></>;
}

// Import of a class list: choose the file, match its columns to the fields,
// look at the rows and their mistakes, then send them all at once. The
// mistakes come from the service's dry run of the same rows, so the preview
// says what the import will say; the import writes nothing when a row is
// wrong and names the rows.
export function ImportPanel({ onImported }) {
  const [rows, setRows] = useState(null);
  const [mapping, setMapping] = useState({});
  const { message, say } = useMessage();
  const [serverErrors, setServerErrors] = useState([]);
  const [checked, setChecked] = useState(false);
  const run = useRef(0);
  const box = useFocusOnOpen();
  // Lines whose student was taken out of the archive instead of added.
  const [returned, setReturned] = useState([]);

  const choose = async (event) => {
    const file = event.currentTarget.files[0];
    setServerErrors([]);
    setReturned([]);
    if (!file) return;
    try {
      const bytes = await file.arrayBuffer();
      const parsed = /\.xlsx$/i.test(file.name) ? await parseXlsx(bytes) : parseCsv(decodeCsv(new Uint8Array(bytes)));
      if (parsed.length < 2) throw new Error("Dosyada başlık satırından başka satır yok.");
      setRows(parsed);
      setMapping(guessMapping(parsed[0].map(String)));
      say(`${parsed.length - 1} satır okundu. Sütunları denetleyin.`, "ok");
    } catch (error) {
      setRows(null);
      say(`Dosya okunamadı: ${error.message}`, "error");
    }
  };

  const result = useMemo(() => {
    if (!rows) return null;
    const built = buildImport(rows, mapping);
    return { ...built, satirlar: built.satirlar.filter((row) => !returned.includes(row.satir)) };
  }, [rows, mapping, returned]);

  // Each new reading or column choice is checked again; an older answer
  // that arrives late is dropped.
  useEffect(() => {
    const mine = ++run.current;
    setChecked(false);
    setServerErrors([]);
    if (!result || result.hatalar.length) return;
    post(endpoints.studentImport({ deneme: 1 }), { satirlar: result.satirlar }).then(
      (answer) => {
        if (mine !== run.current) return;
        setServerErrors(answer.satir_hatalari || []);
        setChecked(true);
      },
      (error) => {
        if (mine !== run.current) return;
        setServerErrors(error.rowErrors);
        say(error.message, "error");
      }
    );
  }, [result]);
  const errors = result ? [...result.hatalar, ...serverErrors] : [];
  const errorsOf = (satir) => errors.filter((e) => e.satir === satir);

  const send = () => {
    post(endpoints.studentImport(), { satirlar: result.satirlar }).then(
      (answer) => {
        setRows(null);
        setServerErrors([]);
        say(`${answer.eklenen} öğrenci eklendi.`, "ok");
        onImported();
      },
      (error) => {
        setServerErrors(error.rowErrors);
        say(error.rowErrors.length ? "Hiçbir öğrenci eklenmedi: aşağıdaki satırları düzeltip dosyayı yeniden seçin." : error.message, "error");
      }
    );
  };

  return (
    <section ref={box} class="panel" aria-labelledby="aktar-baslik">
      <h2 id="aktar-baslik">Dosyadan öğrenci aktar</h2>
      <div class="field">
        <label for="aktar-dosya">CSV ya da Excel (XLSX) dosyası</label>
        <input id="aktar-dosya" type="file" accept=".csv,.xlsx,text/csv" onChange={choose} />
      </div>
      <p class="form-message" role="status" aria-live="polite">
        <span class={message.kind ? `message--${message.kind}` : ""}>{message.text}</span>
      </p>
      {rows && (
        <>
          <fieldset class="mapping">
            <legend>Sütun eşleştirme</legend>
            <div class="grid">
            {IMPORT_FIELDS.map((field) => (
              <div class="field" key={field.key}>
                <label for={`sutun-${field.key}`}>{field.label}{field.required ? " (gerekli)" : ""}</label>
                <select id={`sutun-${field.key}`} value={String(mapping[field.key] ?? -1)}
                  onChange={(e) => setMapping({ ...mapping, [field.key]: Number(e.currentTarget.value) })}>
                  <option value="-1">— yok —</option>
                  {rows[0].map((header, i) => <option key={i} value={String(i)}>{String(header) || `${i + 1}. sütun`}</option>)}
                </select>
              </div>
            ))}
            </div>
          </fieldset>
          <h3>Önizleme</h3>
          <div class="preview">
            <table class="list">
              <thead><tr><th scope="col">Satır</th>{IMPORT_FIELDS.map((f) => <th scope="col" key={f.key}>{f.label}</th>)}<th scope="col">Hata</th></tr></thead>
              <tbody>
                {result.satirlar.map((row) => {
                  const rowErrors = errorsOf(row.satir);
                  return (
                    <tr key={row.satir} class={rowErrors.length ? "row-error" : ""}>
                      <td>{row.satir}</td>
                      {IMPORT_FIELDS.map((f) => <td key={f.key}>{String(row[f.key] ?? "")}</td>)}
                      <td>{rowErrors.map((e) => `${FIELD_LABEL[e.alan] || e.alan}: ${e.mesaj}`).join(" ")}
                        {rowErrors.filter((e) => e.kod === "arsivdeki_ogrenci").map((e) => (
                          <ArchivedRow key={e.ogrenci_id} id={e.ogrenci_id} onBack={() => {
                            setReturned([...returned, row.satir]);
                            say(`${row.satir}. satırdaki öğrenci arşivden çıkarıldı; bu satır aktarılmayacak.`, "ok");
                            onImported();
                          }} />))}</td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
          </div>
          {errors.length > 0 && (
            <ul class="errors" aria-label="Satır hataları">
              {errors.map((e, i) => <li key={i}>{e.satir}. satır{e.alan ? `, ${FIELD_LABEL[e.alan] || e.alan}` : ""}: {e.mesaj}</li>)}
            </ul>
          )}
          <div class="actions">
            <button type="button" onClick={send} disabled={!checked || errors.length > 0}>
              {result.satirlar.length} öğrenciyi aktar
            </button>
          </div>
        </>
      )}
    </section>
  );
}
