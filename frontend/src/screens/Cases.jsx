import { useEffect, useRef, useState } from "preact/hooks";
import { ApiError, get, post, withQuery } from "../lib/api.js";
import { deadlineText, formatDate, todayIso } from "../lib/dates.js";
import { DOCUMENTS } from "../lib/documents.js";
import { useForm } from "../lib/form.js";
import { useLoad } from "../lib/useLoad.js";
import { DateText, DateField, Field, FormMessage, Loading, STAGES, StudentName } from "../ui.jsx";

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
      const answer = await post(`/api/v1/vakalar/${kase.id}/duzeltme/${dryRun ? "?deneme=1" : ""}`, body);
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
  const { neden: _reason, ...changing } = v;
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
  const list = useLoad(() => get(withQuery("/api/v1/vakalar/", { asama: stage })), [stage]);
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
// with the case's "surum". After a success the case is read again.
function StepForm({ kase, step, title, initial, fields, button, done, onDone, extra, prepare }) {
  const form = useForm(initial);
  const submit = (event) => {
    event.preventDefault();
    form.submit(async (values) => {
      const body = { ...(prepare ? prepare(values) : values), surum: kase.surum };
      for (const key of Object.keys(body)) if (body[key] === "") delete body[key];
      const answer = await post(`/api/v1/vakalar/${kase.id}/${step}/`, body);
      onDone(done);
      return answer;
    }, done);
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
    </form>
  );
}

const APPEAL_RESULTS = { onaylandi: "karar onaylandı", kaldirildi: "ceza kaldırıldı", degistirildi: "ceza değiştirildi" };

function DefenceNotGiven({ kase, onDone }) {
  const [message, setMessage] = useState({ text: "", kind: "" });
  const due = kase.savunma_istemi?.son_tarih;
  const click = () => {
    post(`/api/v1/vakalar/${kase.id}/savunma/`, { vermedi: true, surum: kase.surum }).then(
      () => onDone("Öğrencinin savunma vermediği kaydedildi."),
      (error) => setMessage({ text: error.message, kind: "error" })
    );
  };
  return (
    <div class="panel">
      <h2>Savunma vermedi</h2>
      <p>Süre {formatDate(due)} günü bitiyor. Süre geçtikten sonra öğrencinin savunma vermediği kaydedilebilir.</p>
      <button type="button" class="secondary" onClick={click}>Savunma vermedi olarak kaydet</button>
      <FormMessage message={message} />
    </div>
  );
}

function Steps({ kase, onDone, sanctions }) {
  const today = todayIso();
  switch (kase.asama) {
    case "savunma_istenecek":
      return <StepForm kase={kase} step="savunma-istemi" title="Savunma iste" initial={{ tarih: today, son_tarih: "" }}
        button="Savunma iste" done="Savunma istendi." onDone={onDone}
        fields={(f) => <>
          <DateField form={f} name="tarih" label="İstem tarihi" />
          <DateField form={f} name="son_tarih" label="Son gün" hint="gg.aa.yyyy; boş bırakılırsa 3 iş günü sonrası" />
        </>} />;
    case "savunma_bekleniyor":
      return <>
        <StepForm kase={kase} step="savunma" title="Savunmayı kaydet" initial={{ tarih: today, metin: "" }}
          button="Savunmayı kaydet" done="Savunma kaydedildi." onDone={onDone}
          fields={(f) => <>
            <DateField form={f} name="tarih" label="Savunma tarihi" />
            <Field form={f} name="metin" label="Savunmanın metni" as="textarea" rows={5} />
          </>} />
        <DefenceNotGiven kase={kase} onDone={onDone} />
      </>;
    case "karar_bekleniyor":
      return <p class="panel">Savunma alındı. Karar için <a href="#/kurul">kurul toplantısını</a> kaydedin.</p>;
    case "onay_bekleniyor":
      return <StepForm kase={kase} step="onay" title={`Onay (${kase.karar?.onaylayan || "okul müdürü"})`}
        initial={{ tarih: today }} button="Onayı kaydet" done="Onay kaydedildi." onDone={onDone}
        fields={(f) => <DateField form={f} name="tarih" label="Onay tarihi" />} />;
    case "bildirim_bekleniyor":
      return <StepForm kase={kase} step="bildirim" title="Veliye bildirim" onDone={onDone}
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
      return <StepForm kase={kase} step="itiraz" onDone={onDone}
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
          initial={{ tarih: today, gorus: "" }} button="İletimi kaydet" done="İtirazın iletildiği kaydedildi."
          fields={(f) => <>
            <p class="hint">Okul itirazı görüşüyle birlikte, itiraz tarihinden sonraki 5 iş günü içinde
              (son gün {formatDate(kase.itiraz?.iletim?.son_gun)}) itiraz merciine iletir.</p>
            <DateField form={f} name="tarih" label="İletim tarihi" id="alan-iletim-tarih" />
            <Field form={f} name="gorus" label="Okulun görüşü" as="textarea" rows={3} />
          </>} />}
        <StepForm kase={kase} step="itiraz-sonucu" title="İtiraz sonucu" onDone={onDone}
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

export function CaseScreen({ id }) {
  const loaded = useLoad(() => get(`/api/v1/vakalar/${id}/`), [id]);
  const catalogue = useLoad(() => get("/api/v1/katalog/"), []);
  const [notice, setNotice] = useState("");
  useEffect(() => setNotice(""), [id]);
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
      </dl>
      <p ref={noticeLine} tabIndex={-1} class="form-message message--ok" role="status" aria-live="polite">{notice}</p>
      {/* Each stage has a form of its own: keyed by the stage, a new form
          starts with its own values rather than the previous step's. */}
      <div ref={steps}>
        <Steps key={kase.asama} kase={kase} sanctions={catalogue.data?.cezalar || []} onDone={(text) => { stepped.current = true; setNotice(text); loaded.reload(); }} />
      </div>
      {kase.karar && <CorrectionForm key={kase.surum} kase={kase} sanctions={catalogue.data?.cezalar || []}
        onDone={(text) => { setNotice(text); loaded.reload(); }} />}
      <h2>Belgeler</h2>
      <ul class="documents">
        {docs.map(([kind]) => <li key={kind}><a href={`#/belge/${kind}/${kase.id}`}>{DOCUMENTS[kind]}</a></li>)}
      </ul>
    </section>
  );
}
