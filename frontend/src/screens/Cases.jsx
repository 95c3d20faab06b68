import { useEffect, useRef, useState } from "preact/hooks";
import { ApiError, get, post, put } from "../lib/api.js";
import { endpoints } from "../lib/endpoints.js";
import { deadlineText, formatDate, todayIso } from "../lib/dates.js";
import { DOCUMENTS } from "../lib/doctitles.js";
import { useForm, useMessage } from "../lib/form.js";
import { useLoad } from "../lib/useLoad.js";
import { BOARD_NAME } from "../lib/board.js";
import { DateText, DateField, Field, FormMessage, Loading, STAGES, StudentName, useConfirm, useFocusOnOpen } from "../ui.jsx";

// A toplum hizmeti's details in one line; a decision converted from the
// old flag says that they are still to be entered.
export function communityServiceLine(service) {
  const parts = [
    service.faaliyet, service.yer && `yer: ${service.yer}`, service.sure && `süre: ${service.sure}`,
    service.izleyen_ogretmen && `izleyen öğretmen: ${service.izleyen_ogretmen}`
  ].filter(Boolean);
  return parts.length ? parts.join("; ") : "Ayrıntılar girilmemiş; Düzelt ile girin.";
}

const SERVICE_PARTS = ["faaliyet", "yer", "sure", "izleyen_ogretmen"];

// The form's starting values for a correction of `field` ("karar" or "bildirim").
export function correctionStart(kase, field) {
  if (field === "bildirim") {
    const n = kase.bildirim || {};
    return { alan: field, neden: "", tarih: n.tarih || "", yontem: n.yontem || "", teslim_alan: n.teslim_alan || "" };
  }
  const k = kase.karar || {};
  const service = k.toplum_hizmeti || {};
  return { alan: field, neden: "", tarih: k.tarih || "", ceza_kodu: k.ceza_kodu || "", gun: k.gun ?? "",
    gerekce: k.gerekce || "", ...Object.fromEntries(SERVICE_PARTS.map((p) => [`th_${p}`, service[p] || ""])) };
}

// The correction's body: only the values that differ from the record.
export function correctionBody(kase, values) {
  const start = correctionStart(kase, values.alan);
  const changed = {};
  const differs = (name) => String(values[name] ?? "") !== String(start[name] ?? "");
  if (values.alan === "bildirim") {
    for (const name of ["tarih", "yontem", "teslim_alan"]) if (differs(name)) changed[name] = values[name];
  } else {
    for (const name of ["tarih", "gerekce"]) if (differs(name)) changed[name] = values[name];
    if (differs("ceza_kodu")) changed.ceza_kodu = values.ceza_kodu || null;
    if (differs("gun") || (differs("ceza_kodu") && values.gun !== "")) changed.gun = values.gun === "" ? null : Number(values.gun);
    const service = values.ceza_kodu === "toplum_hizmeti";
    if (service && (differs("ceza_kodu") || SERVICE_PARTS.some((p) => differs(`th_${p}`)))) {
      changed.toplum_hizmeti = Object.fromEntries(SERVICE_PARTS.map((p) => [p, values[`th_${p}`].trim()]));
    }
  }
  return { alan: values.alan, neden: values.neden, degerler: changed };
}

// The service names a correction's field "degerler.gun" or
// "degerler.toplum_hizmeti.yer"; the form names it "gun" or "th_yer".
export function correctionFieldErrors(fields) {
  const mapped = {};
  for (const [key, message] of Object.entries(fields || {})) {
    const name = key.replace(/^degerler\./, "").replace(/^toplum_hizmeti\./, "th_");
    mapped[name === "toplum_hizmeti" ? "ceza_kodu" : name] = message;
  }
  return mapped;
}

// "Düzelt": the server says what the correction will do (a dry run) before
// it is sent, so the rule lives in one place.
function CorrectionForm({ kase, sanctions, onDone }) {
  const form = useForm(correctionStart(kase, "karar"));
  const [effect, setEffect] = useState("");
  const send = (dryRun) => form.submit(async (values) => {
    const body = { ...correctionBody(kase, values), surum: kase.surum };
    if (Object.keys(body.degerler).length === 0) throw new Error("Değişen bir değer yok.");
    try {
      const answer = await post(endpoints.caseCorrection(kase.id, { deneme: dryRun ? 1 : "" }), body);
      if (dryRun) setEffect(answer.aciklama);
      else onDone("Düzeltme kaydedildi.");
      return answer;
    } catch (error) {
      if (error instanceof ApiError) error.fields = correctionFieldErrors(error.fields);
      throw error;
    }
  }, dryRun ? "Düzeltmenin etkisi aşağıda." : "Düzeltme kaydedildi.");
  const v = form.values;
  // Another record chosen: its own values. Any change: the effect shown no
  // longer holds, so saving waits for a new dry run.
  const shownField = useRef(v.alan);
  useEffect(() => {
    if (shownField.current === v.alan) return;
    shownField.current = v.alan;
    form.reset(correctionStart(kase, v.alan));
  }, [v.alan]);
  // The reason does not change what the correction does.
  const changing = { ...v };
  delete changing.neden;
  useEffect(() => setEffect(""), [JSON.stringify(changing)]);
  return (
    <details class="panel">
      <summary>Düzelt</summary>
      <form onSubmit={(e) => { e.preventDefault(); send(false); }} noValidate aria-label="Düzelt">
        <div class="grid">
          <Field form={form} name="alan" id="duzeltme-alan" label="Düzeltilecek kayıt" as="select">
            <option value="karar">Kurul kararı</option>
            {kase.bildirim && <option value="bildirim">Bildirim</option>}
          </Field>
          <DateField form={form} name="tarih" id="alan-duzeltme-tarih" label={v.alan === "bildirim" ? "Bildirim tarihi" : "Karar tarihi"} />
          {v.alan === "bildirim" ? <>
            <Field form={form} name="yontem" id="duzeltme-yontem" label="Bildirim yolu" />
            <Field form={form} name="teslim_alan" id="duzeltme-teslim-alan" label="Teslim alan" />
          </> : <>
            <Field form={form} name="ceza_kodu" id="duzeltme-ceza" label="Ceza" as="select">
              {sanctions.map((s) => <option key={s.kod} value={s.kod}>{s.ad}</option>)}
            </Field>
            <Field form={form} name="gun" id="duzeltme-gun" label="Gün" type="number" min="1" max="5"
              hint="Yalnızca kısa süreli uzaklaştırmada" />
            {v.ceza_kodu === "toplum_hizmeti" && SERVICE_PARTS.map((p) => (
              <Field key={p} form={form} name={`th_${p}`} id={`duzeltme-th-${p}`}
                label={{ faaliyet: "Faaliyet", yer: "Yer ya da birim", sure: "Süre", izleyen_ogretmen: "İzleyen öğretmen" }[p]} />
            ))}
            <Field form={form} name="gerekce" id="duzeltme-gerekce" label="Gerekçe" as="textarea" rows={2} />
          </>}
          <Field form={form} name="neden" id="duzeltme-neden" label="Düzeltmenin nedeni" as="textarea" rows={2} />
        </div>
        <p id="duzeltme-etki" role="status" aria-live="polite">{effect}</p>
        <div class="actions">
          <button type="button" class="secondary" disabled={form.busy} onClick={() => send(true)}>Etkisini gör</button>
          <button type="submit" disabled={form.busy || !effect}>Düzeltmeyi kaydet</button>
        </div>
        <FormMessage message={form.message} />
      </form>
    </details>
  );
}

export function Cases({ initialStage = "" }) {
  const [stage, setStage] = useState(initialStage);
  useEffect(() => setStage(initialStage), [initialStage]);
  const list = useLoad(() => get(endpoints.cases({ asama: stage })), [stage]);
  return (
    <section aria-labelledby="vakalar-baslik">
      <h1 id="vakalar-baslik">Vakalar</h1>
      <div class="toolbar">
        <div class="field">
          <label for="asama-sec">Aşama</label>
          <select id="asama-sec" value={stage} onChange={(e) => setStage(e.currentTarget.value)}>
            <option value="">Bütün aşamalar</option>
            {Object.entries(STAGES).map(([key, label]) => <option key={key} value={key}>{label}</option>)}
          </select>
        </div>
      </div>
      {!list.data ? <Loading error={list.error} /> : list.data.vakalar.length === 0 ? <p>Bu aşamada vaka yok.</p> : (
        <table class="list">
          <thead><tr><th scope="col">Vaka</th><th scope="col">Öğrenci</th><th scope="col">Olay tarihi</th><th scope="col">Aşama</th></tr></thead>
          <tbody>
            {list.data.vakalar.map((v) => (
              <tr key={v.id}>
                <td><a href={`#/vaka/${v.id}`}>Vaka {v.id}</a></td>
                <td><StudentName student={v.ogrenci} /> {v.ogrenci?.sinif}</td>
                <td><DateText value={v.olay?.tarih} /></td>
                <td>{STAGES[v.asama] || v.asama}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </section>
  );
}

// One step of the case: a small form posted to the case's step address
// with the case's "surum". After a success the case is read again; after a
// refusal of the step itself (409: the case moved on, or was changed
// elsewhere) too, so the screen shows the stage the case is really at. A
// step that cannot be undone (`confirm`) asks first.
function StepForm({ kase, step, title, initial, fields, button, done, onDone, onRefused, extra, prepare, confirm }) {
  const form = useForm(initial);
  const question = useConfirm();
  const send = () => {
    form.submit(async (values) => {
      const body = { ...(prepare ? prepare(values) : values), surum: kase.surum };
      for (const key of Object.keys(body)) if (body[key] === "") delete body[key];
      let answer;
      try {
        answer = await post(endpoints.caseStep(kase.id, step), body);
      } catch (error) {
        if (error.status === 409) onRefused?.(error);
        throw error;
      }
      onDone(done);
      return answer;
    }, done);
  };
  const submit = (event) => {
    event.preventDefault();
    if (confirm) question.ask({ ...confirm, confirmLabel: confirm.confirmLabel || button, onConfirm: send });
    else send();
  };
  return (
    <form class="panel" onSubmit={submit} noValidate aria-label={title}>
      <h2>{title}</h2>
      <div class="grid">{fields(form)}</div>
      <div class="actions">
        <button type="submit" disabled={form.busy}>{button}</button>
        {extra && extra(form)}
      </div>
      <FormMessage message={form.message} />
      {question.dialog}
    </form>
  );
}

const APPEAL_RESULTS = { onaylandi: "karar onaylandı", kaldirildi: "ceza kaldırıldı", degistirildi: "ceza değiştirildi" };

function DefenceNotGiven({ kase, onDone, onRefused }) {
  const { message, say } = useMessage();
  const question = useConfirm();
  const due = kase.savunma_istemi?.son_tarih;
  const send = () => {
    post(endpoints.caseStep(kase.id, "savunma"), { vermedi: true, surum: kase.surum }).then(
      () => onDone("Öğrencinin savunma vermediği kaydedildi."),
      (error) => {
        say(error.message, "error", true);
        if (error.status === 409) onRefused?.(error);
      }
    );
  };
  const click = () => question.ask({
    title: "Savunma vermedi olarak kaydedilsin mi?",
    effect: "Öğrencinin savunma hakkını kullanmadığı kaydedilir ve vaka kurul kararına geçer. Bu kayıttan sonra savunma metni girilemez.",
    confirmLabel: "Savunma vermedi olarak kaydet",
    onConfirm: send
  });
  return (
    <div class="panel">
      <h2>Savunma vermedi</h2>
      <p>Süre {formatDate(due)} günü bitiyor. Süre geçtikten sonra öğrencinin savunma vermediği kaydedilebilir.</p>
      <button type="button" class="secondary" onClick={click}>Savunma vermedi olarak kaydet</button>
      <FormMessage message={message} />
      {question.dialog}
    </div>
  );
}

function Steps({ kase, onDone, onRefused, sanctions }) {
  const today = todayIso();
  switch (kase.asama) {
    case "savunma_istenecek":
      return <StepForm kase={kase} step="savunma-istemi" title="Savunma iste" initial={{ tarih: today, son_tarih: "" }}
        button="Savunma iste" done="Savunma istendi." onDone={onDone} onRefused={onRefused}
        fields={(f) => <>
          <DateField form={f} name="tarih" label="İstem tarihi" />
          <DateField form={f} name="son_tarih" label="Son gün" hint="gg.aa.yyyy; boş bırakılırsa 3 iş günü sonrası" />
        </>} />;
    case "savunma_bekleniyor":
      return <>
        <StepForm kase={kase} step="savunma" title="Savunmayı kaydet" initial={{ tarih: today, metin: "" }}
          button="Savunmayı kaydet" done="Savunma kaydedildi." onDone={onDone} onRefused={onRefused}
          fields={(f) => <>
            <DateField form={f} name="tarih" label="Savunma tarihi" />
            <Field form={f} name="metin" label="Savunmanın metni" as="textarea" rows={5} />
          </>} />
        <DefenceNotGiven kase={kase} onDone={onDone} onRefused={onRefused} />
      </>;
    case "karar_bekleniyor":
      return <p class="panel">Savunma alındı. Karar için <a href="#/kurul">kurul toplantısını</a> kaydedin.</p>;
    case "onay_bekleniyor":
      return <StepForm kase={kase} step="onay" title={`Onay (${kase.karar?.onaylayan || "okul müdürü"})`}
        initial={{ tarih: today }} button="Onayı kaydet" done="Onay kaydedildi." onDone={onDone} onRefused={onRefused}
        confirm={{ title: "Onay kaydedilsin mi?", effect: "Kurul kararı onaylanmış sayılır ve vaka veliye bildirime geçer. Onaydan sonra karar ancak düzeltmeyle değiştirilebilir." }}
        fields={(f) => <DateField form={f} name="tarih" label="Onay tarihi" />} />;
    case "bildirim_bekleniyor":
      return <StepForm kase={kase} step="bildirim" title="Veliye bildirim" onDone={onDone} onRefused={onRefused}
        initial={{ tarih: today, yontem: "Elden teslim", teslim_alan: kase.ogrenci?.veli_adi || "" }}
        button="Bildirimi kaydet" done="Bildirim kaydedildi; itiraz süresi başladı."
        fields={(f) => <>
          <DateField form={f} name="tarih" label="Bildirim tarihi" />
          <Field form={f} name="yontem" label="Bildirim yolu" as="select">
            <option>Elden teslim</option>
            <option>İadeli taahhütlü posta</option>
            <option>Elektronik posta</option>
          </Field>
          <Field form={f} name="teslim_alan" label="Teslim alan" />
        </>} />;
    case "kesinlesti":
      // Final only because the deadline passed: an appeal dated within the
      // deadline may still be entered, and the server checks its date.
      if (!kase.bildirim || kase.itiraz) return null;
    // falls through
    case "itiraz_suresi":
      return <StepForm kase={kase} step="itiraz" onDone={onDone} onRefused={onRefused}
        title={kase.asama === "kesinlesti" ? "Süresinde yapılmış itirazı sonradan kaydet" : "İtiraz"}
        initial={{ tarih: kase.asama === "kesinlesti" ? kase.bildirim.itiraz_son_gun : today, yapan: "veli" }}
        button="İtirazı kaydet" done="İtiraz kaydedildi."
        fields={(f) => <>
          <DateField form={f} name="tarih" label="İtiraz tarihi" />
          <Field form={f} name="yapan" label="İtiraz eden" as="select">
            <option value="veli">Veli</option><option value="mudur">Okul müdürü</option>
            <option value="ogrenci">Öğrenci (itiraz tarihinde 18 yaşını doldurmuşsa)</option>
          </Field>
        </>} />;
    case "itiraz_incelemede":
      return <>
        {!kase.itiraz?.iletim?.tarih && <StepForm kase={kase} step="itiraz-iletimi" title="İtirazı merciye ilet" onDone={onDone}
          onRefused={onRefused} initial={{ tarih: today, gorus: "" }} button="İletimi kaydet" done="İtirazın iletildiği kaydedildi."
          fields={(f) => <>
            <p class="hint">Okul itirazı görüşüyle birlikte, itiraz tarihinden sonraki 5 iş günü içinde
              (son gün {formatDate(kase.itiraz?.iletim?.son_gun)}) itiraz merciine iletir.</p>
            <DateField form={f} name="tarih" label="İletim tarihi" id="alan-iletim-tarih" />
            <Field form={f} name="gorus" label="Okulun görüşü" as="textarea" rows={3} />
          </>} />}
        <StepForm kase={kase} step="itiraz-sonucu" title="İtiraz sonucu" onDone={onDone} onRefused={onRefused}
        confirm={{ title: "İtiraz sonucu kaydedilsin mi?", effect: "İtiraz kapanır ve yürürlükteki ceza bu sonuca göre belirlenir. Kaydedilen sonuç ancak düzeltmeyle değiştirilebilir." }}
        initial={{ tarih: today, sonuc: "onaylandi", merci: kase.karar?.itiraz_merci || "", karar_sayisi: "",
          yeni_ceza_kodu: "", yeni_gun: "", aciklama: "" }}
        button="Sonucu kaydet" done="İtiraz sonucu kaydedildi."
        prepare={(v) => v.sonuc === "degistirildi"
          ? { ...v, yeni_gun: v.yeni_gun === "" ? "" : Number(v.yeni_gun) }
          : { ...v, yeni_ceza_kodu: "", yeni_gun: "" }}
        fields={(f) => <>
          <DateField form={f} name="tarih" label="Kararın tarihi" />
          <Field form={f} name="sonuc" label="Sonuç" as="select">
            <option value="onaylandi">Karar onaylandı</option><option value="kaldirildi">Ceza kaldırıldı</option>
            <option value="degistirildi">Ceza değiştirildi</option>
          </Field>
          <Field form={f} name="merci" label="Kararı veren kurul" />
          <Field form={f} name="karar_sayisi" label="Karar sayısı" />
          {f.values.sonuc === "degistirildi" && <>
            <Field form={f} name="yeni_ceza_kodu" label="Yeni ceza" as="select">
              <option value="">Seçin</option>
              {sanctions.map((s) => <option key={s.kod} value={s.kod}>{s.ad}</option>)}
            </Field>
            <Field form={f} name="yeni_gun" label="Yeni ceza: gün" type="number" min="1" max="5"
              hint="Yalnızca kısa süreli uzaklaştırmada" />
          </>}
          <Field form={f} name="aciklama" label="Açıklama" as="textarea" rows={3} />
        </>} />
      </>;
    default:
      return null;
  }
}

// The incident's own facts as the edit form holds them: witnesses one a line.
export function incidentValues(olay) {
  return { tarih: olay.tarih || "", saat: olay.saat || "", yer: olay.yer || "", aciklama: olay.aciklama || "",
    bildiren: olay.bildiren || "", tanikler: (olay.tanikler || []).join("\n"), neden: "" };
}

export function incidentEditBody(values, surum) {
  const body = { ...values, tanikler: values.tanikler.split("\n").map((t) => t.trim()).filter(Boolean), surum };
  if (!body.neden.trim()) delete body.neden;
  return body;
}

const INCIDENT_FIELDS = [["tarih", "Tarih"], ["saat", "Saat"], ["yer", "Yer"], ["aciklama", "Açıklama"],
  ["bildiren", "Bildiren"], ["tanikler", "Tanıklar"]];

// Fixes the incident's facts. A save refused because the record changed
// meanwhile offers to load the record as it is now, shown beside what was
// typed; the typed values stay, and saving again writes them over the
// current version.
function IncidentEdit({ olay, onSaved, onClose }) {
  const form = useForm(incidentValues(olay));
  const [surum, setSurum] = useState(olay.surum);
  const [stale, setStale] = useState(false);
  const [current, setCurrent] = useState(null);
  const box = useFocusOnOpen();
  const submit = (event) => {
    event.preventDefault();
    setStale(false);
    form.submit(async (values) => {
      try {
        const saved = await put(endpoints.incident(olay.id), incidentEditBody(values, surum));
        onSaved("Olay bilgileri kaydedildi.");
        return saved;
      } catch (error) {
        if (error.code === "surum_catismasi") setStale(true);
        throw error;
      }
    }, "Olay bilgileri kaydedildi.");
  };
  const loadCurrent = () => {
    get(endpoints.incident(olay.id)).then((fresh) => {
      setCurrent(fresh);
      setSurum(fresh.surum);
      setStale(false);
      form.setMessage({ text: "Güncel kayıt yüklendi. Yazdıklarınız duruyor; karşılaştırıp yeniden kaydedin.", kind: "ok", focus: Date.now() });
    }, (error) => form.setMessage({ text: error.message, kind: "error", focus: Date.now() }));
  };
  const currentValues = current && incidentValues(current);
  return (
    <form ref={box} class="panel" onSubmit={submit} noValidate aria-labelledby="olay-duzenle-baslik">
      <h2 id="olay-duzenle-baslik">Olayı düzenle</h2>
      <div class="grid">
        <DateField form={form} name="tarih" label="Olay tarihi" required />
        <Field form={form} name="saat" label="Saat" hint="SS:DD, ör. 10:45" />
        <Field form={form} name="yer" label="Yer" required />
        <Field form={form} name="aciklama" label="Açıklama" as="textarea" rows={4} required />
        <Field form={form} name="bildiren" label="Bildiren" />
        <Field form={form} name="tanikler" label="Tanıklar" as="textarea" rows={3} hint="Her satıra bir tanık" />
        <Field form={form} name="neden" label="Düzenlemenin nedeni" hint="İsteğe bağlı; değişiklik kaydına yazılır" />
      </div>
      <div class="actions">
        <button type="submit" disabled={form.busy}>Olayı kaydet</button>
        <button type="button" class="secondary" onClick={onClose}>Vazgeç</button>
        {stale && <button type="button" onClick={loadCurrent}>Güncel kaydı yükle</button>}
      </div>
      <FormMessage message={form.message} />
      {currentValues && (
        <table class="list compare" aria-label="Güncel kayıt ve yazdıklarınız">
          <thead><tr><th scope="col">Alan</th><th scope="col">Güncel kayıt</th><th scope="col">Sizin yazdığınız</th></tr></thead>
          <tbody>
            {INCIDENT_FIELDS.map(([key, label]) => {
              const now = key === "tarih" ? formatDate(currentValues[key]) : currentValues[key];
              const typed = key === "tarih" ? formatDate(form.values[key]) : form.values[key];
              return <tr key={key} class={now !== typed ? "changed" : ""}><th scope="row">{label}</th><td>{now}</td><td>{typed}</td></tr>;
            })}
          </tbody>
        </table>
      )}
    </form>
  );
}

const BEFORE_DECISION = new Set(["savunma_istenecek", "savunma_bekleniyor", "karar_bekleniyor"]);

// Withdraws a student added to the incident by mistake; only before the
// board decides (afterwards a decision is mended with a correction).
function Withdraw({ kase, onDone, onRefused }) {
  const form = useForm({ neden: "" }, (v) => (v.neden.trim() ? {} : { neden: "Geri alma nedenini yazın." }));
  const question = useConfirm();
  const send = () => form.submit(async (values) => {
    try {
      await post(endpoints.caseStep(kase.id, "geri-al"), { neden: values.neden, surum: kase.surum });
    } catch (error) {
      if (error.status === 409) onRefused(error);
      throw error;
    }
    onDone("Öğrenci olaydan geri alındı.");
  }, "Öğrenci olaydan geri alındı.");
  const submit = (event) => {
    event.preventDefault();
    if (!form.values.neden.trim()) return send();  // the form shows what is missing
    question.ask({
      title: "Öğrenci olaydan geri alınsın mı?",
      effect: "Vaka \"Geri alındı\" olarak kapanır; bu öğrenci için başka adım atılamaz. Vaka silinmez, nedeniyle birlikte kayıtta kalır.",
      confirmLabel: "Geri al",
      onConfirm: send
    });
  };
  return (
    <form class="panel" onSubmit={submit} noValidate aria-labelledby="geri-al-baslik">
      <h2 id="geri-al-baslik">Öğrenciyi olaydan geri al</h2>
      <p>Öğrenci olaya yanlışlıkla eklendiyse kurul kararından önce geri alınabilir.</p>
      <Field form={form} name="neden" label="Geri alma nedeni" as="textarea" rows={2} />
      <div class="actions"><button type="submit" class="secondary" disabled={form.busy}>Geri al</button></div>
      <FormMessage message={form.message} />
      {question.dialog}
    </form>
  );
}

// A final decision in force is entered into e-Okul by hand; the mark keeps
// the day it was done. Toplum hizmeti is never entered.
export function needsEokulMark(kase) {
  return kase.asama === "kesinlesti" && !!kase.yururlukteki_ceza && !!kase.karar && !kase.karar.eokul_tarihi &&
    !kase.karar.toplum_hizmeti && kase.karar.ceza_kodu !== "toplum_hizmeti";
}

function EokulMark({ kase, onDone }) {
  if (!needsEokulMark(kase)) return null;
  return <StepForm kase={kase} step="eokul" title="e-Okul" onDone={onDone} initial={{ tarih: todayIso() }}
    button="e-Okul'a işlendi olarak kaydet" done="Kararın e-Okul'a işlendiği kaydedildi."
    fields={(f) => <DateField form={f} name="tarih" label="e-Okul'a işlendiği gün" />} />;
}

const VOTES = { oy_birligi: "oy birliğiyle", oy_coklugu: "oy çokluğuyla" };

// How the board decided: the vote and each dissent with its reason.
function VoteFacts({ karar }) {
  if (!karar?.oy) return null;
  return <>
    <dt>Oy</dt>
    <dd id="karar-oy">{BOARD_NAME} {VOTES[karar.oy] || karar.oy} karar verdi.
      {(karar.karsi_oylar || []).length > 0 && <ul>{karar.karsi_oylar.map((k) => <li key={k.uye}>Karşı oy: {k.uye} — {k.gerekce}</li>)}</ul>}
    </dd>
  </>;
}

export function CaseScreen({ id }) {
  const loaded = useLoad(() => get(endpoints.case(id)), [id]);
  const catalogue = useLoad(() => get(endpoints.catalogue()), []);
  const [notice, setNotice] = useState({ text: "", kind: "" });
  const [editing, setEditing] = useState(false);
  useEffect(() => { setNotice({ text: "", kind: "" }); setEditing(false); }, [id]);
  const done = (text) => { stepped.current = true; setNotice({ text, kind: "ok" }); loaded.reload(); };
  // A refused step: the case is read again, so the stage shown is the real one.
  const refused = (error) => {
    setNotice({ text: `${error.message} Vakanın güncel durumu yüklendi.`, kind: "error" });
    loaded.reload().then(() => noticeLine.current?.focus());
  };
  // After a saved step the keyboard goes to the next step's first field,
  // or to the notice when the case has no further step.
  const stepped = useRef(false);
  const steps = useRef(null);
  const noticeLine = useRef(null);
  useEffect(() => {
    if (!stepped.current || !loaded.data) return;
    stepped.current = false;
    (steps.current?.querySelector("input, select, textarea, button") || noticeLine.current)?.focus();
  }, [loaded.data]);
  if (!loaded.data) return <Loading error={loaded.error} />;
  const kase = loaded.data;
  const { olay = {}, ogrenci } = kase;
  const notification = kase.bildirim;
  const docs = [
    ["olay_tutanagi", true],
    ["savunma_istemi", !!kase.savunma_istemi],
    ["kurul_karari", !!kase.karar],
    ["veli_bildirimi", !!kase.karar]
  ].filter(([, shown]) => shown);
  return (
    <section aria-labelledby="vaka-baslik">
      <h1 id="vaka-baslik">Vaka {kase.id}: {ogrenci?.ad} {ogrenci?.soyad}</h1>
      <p class="stage" id="vaka-asama">Aşama: <strong>{STAGES[kase.asama] || kase.asama}</strong></p>
      <dl class="facts">
        <dt>Öğrenci</dt><dd><StudentName student={ogrenci} /> ({ogrenci?.sinif}, {ogrenci?.ogrenci_no})</dd>
        <dt>Olay</dt><dd><DateText value={olay.tarih} /> {olay.saat} — {olay.yer}: {olay.aciklama}</dd>
        {kase.savunma_istemi && <><dt>Savunma istemi</dt><dd><DateText value={kase.savunma_istemi.tarih} />, son gün <DateText value={kase.savunma_istemi.son_tarih} /></dd></>}
        {kase.savunma && <><dt>Savunma</dt><dd>{kase.savunma.vermedi ? "Savunma vermedi" : <><DateText value={kase.savunma.tarih} />: {kase.savunma.metin}</>}</dd></>}
        {kase.karar && <><dt>Karar</dt><dd><DateText value={kase.karar.tarih} />: {kase.karar.ceza_adi || "Ceza verilmesine yer olmadığı"}{kase.karar.gun ? ` (${kase.karar.gun} gün)` : ""}{kase.karar.onay_tarihi && <>; onay <DateText value={kase.karar.onay_tarihi} /></>}</dd></>}
        {kase.karar?.toplum_hizmeti && <><dt>Toplum hizmeti</dt><dd>{communityServiceLine(kase.karar.toplum_hizmeti)}</dd></>}
        {notification && <><dt>Bildirim</dt><dd><DateText value={notification.tarih} />, {notification.yontem}{notification.teslim_alan ? `, teslim alan: ${notification.teslim_alan}` : ""}. İtiraz için son gün <DateText value={notification.itiraz_son_gun} />: <strong id="itiraz-kalan">{deadlineText(notification.itiraz_son_gun, notification.kalan_is_gunu)}</strong></dd></>}
        {kase.itiraz && <><dt>İtiraz</dt><dd><DateText value={kase.itiraz.tarih} /> ({kase.itiraz.yapan}){kase.itiraz.sonuc && <> — {APPEAL_RESULTS[kase.itiraz.sonuc] || kase.itiraz.sonuc}{kase.itiraz.merci && `, ${kase.itiraz.merci}`}{kase.itiraz.karar_sayisi && `, sayı ${kase.itiraz.karar_sayisi}`}{kase.itiraz.sonuc_tarihi && <>, <DateText value={kase.itiraz.sonuc_tarihi} /></>}</>}</dd></>}
        {kase.itiraz?.iletim?.son_gun && <><dt>İtirazın iletilmesi</dt><dd id="itiraz-iletim">{kase.itiraz.iletim.tarih
          ? <><DateText value={kase.itiraz.iletim.tarih} /> tarihinde iletildi</>
          : <>Son gün <DateText value={kase.itiraz.iletim.son_gun} />; henüz iletilmedi</>}</dd></>}
        {kase.karar?.ceza_kodu && <><dt>Yürürlükteki ceza</dt><dd id="yururlukteki-ceza">{kase.yururlukteki_ceza ? `${kase.yururlukteki_ceza.ad}${kase.yururlukteki_ceza.gun ? ` (${kase.yururlukteki_ceza.gun} gün)` : ""}` : "Yok (ceza kaldırıldı)"}</dd></>}
        {kase.kesinlesme_tarihi && <><dt>Kesinleşme</dt><dd><DateText value={kase.kesinlesme_tarihi} /></dd></>}
        {kase.geri_alma && <><dt>Geri alındı</dt><dd><DateText value={kase.geri_alma.tarih} />: {kase.geri_alma.neden}</dd></>}
        {kase.karar?.hafifletme_gerekcesi && <><dt>Hafifletme gerekçesi (madde 165)</dt><dd>{kase.karar.hafifletme_gerekcesi}</dd></>}
        <VoteFacts karar={kase.karar} />
        {kase.karar?.uzaklastirma_baslangic && <><dt>Uzaklaştırma günleri</dt><dd id="uzaklastirma-gunleri"><DateText value={kase.karar.uzaklastirma_baslangic} /> – <DateText value={kase.karar.uzaklastirma_bitis} /> (ders günleri)</dd></>}
        {kase.karar?.eokul_tarihi && <><dt>e-Okul</dt><dd id="eokul-tarihi">e-Okul'a işlendi: <DateText value={kase.karar.eokul_tarihi} /></dd></>}
      </dl>
      <p ref={noticeLine} tabIndex={-1} class={`form-message${notice.kind ? ` message--${notice.kind}` : ""}`} role="status" aria-live="polite">{notice.text}</p>
      {editing
        ? <IncidentEdit key={olay.id} olay={olay} onClose={() => setEditing(false)}
            onSaved={(text) => { setEditing(false); done(text); }} />
        : <p><button type="button" class="secondary" onClick={() => setEditing(true)}>Olayı düzenle</button></p>}
      {/* Each stage has a form of its own: keyed by the stage, a new form
          starts with its own values rather than the previous step's. */}
      <div ref={steps}>
        <Steps key={kase.asama} kase={kase} sanctions={catalogue.data?.cezalar || []} onDone={done} onRefused={refused} />
        <EokulMark key={`eokul-${kase.surum}`} kase={kase} onDone={done} />
      </div>
      {BEFORE_DECISION.has(kase.asama) && <Withdraw key={`geri-${kase.surum}`} kase={kase} onDone={done} onRefused={refused} />}
      {kase.karar && <CorrectionForm key={kase.surum} kase={kase} sanctions={catalogue.data?.cezalar || []} onDone={done} />}
      <h2>Belgeler</h2>
      <ul class="documents">
        {docs.map(([kind]) => <li key={kind}><a href={`#/belge/${kind}/${kase.id}`}>{DOCUMENTS[kind]}</a></li>)}
      </ul>
    </section>
  );
}
