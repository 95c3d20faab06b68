import { useEffect, useState } from "preact/hooks";
import { ApiError, get, post } from "../lib/api.js";
import { todayIso } from "../lib/dates.js";
import { useForm } from "../lib/form.js";
import { useLoad } from "../lib/useLoad.js";
import { DateField, Field, FormMessage, Loading, StudentName } from "../ui.jsx";

export const NO_SANCTION = "yok";

export const COMMUNITY_SERVICE = "toplum_hizmeti";
// What a toplum hizmeti records, with the form's label for each.
export const COMMUNITY_SERVICE_PARTS = [
  ["faaliyet", "Faaliyet"], ["yer", "Yer ya da birim"], ["sure", "Süre (saat ya da gün)"],
  ["izleyen_ogretmen", "İzleyen öğretmen"]
];

// The meeting's body from the form: only the cases with a choice made.
export function meetingBody(values, cases) {
  return {
    tarih: values.tarih,
    katilanlar: values.katilanlar.split(/\r?\n/).map((n) => n.trim()).filter(Boolean),
    kararlar: cases
      .filter((c) => values[`ceza_${c.id}`])
      .map((c) => {
        const code = values[`ceza_${c.id}`];
        const decision = { vaka_id: c.id, ceza_kodu: code === NO_SANCTION ? null : code, gerekce: values[`gerekce_${c.id}`] || "", surum: c.surum };
        if (values[`gun_${c.id}`]) decision.gun = Number(values[`gun_${c.id}`]);
        // Toplum hizmeti is an outcome of its own, never an extra on a sanction.
        if (code === COMMUNITY_SERVICE) {
          decision.toplum_hizmeti = Object.fromEntries(
            COMMUNITY_SERVICE_PARTS.map(([part]) => [part, (values[`th_${part}_${c.id}`] || "").trim()]));
        }
        return decision;
      })
  };
}

// The service names a decision's field by its place in "kararlar"
// ("kararlar[1].gun"); the form names it by the case ("gun_12").
export function decisionFieldErrors(fields, body) {
  const mapped = {};
  for (const [key, message] of Object.entries(fields || {})) {
    const match = /^kararlar\[(\d+)\]\.(\w+)(?:\.(\w+))?$/.exec(key);
    const decision = match && body.kararlar[Number(match[1])];
    if (!decision) {
      mapped[key] = message;
      continue;
    }
    const member = match[2];
    const field = member === "gun" || member === "gerekce" ? member : "ceza";
    const name = member === COMMUNITY_SERVICE && match[3] ? `th_${match[3]}_${decision.vaka_id}` : `${field}_${decision.vaka_id}`;
    mapped[name] = mapped[name] ? `${mapped[name]} ${message}` : message;
  }
  return mapped;
}

function DecisionRow({ form, kase, sanctions }) {
  const code = form.values[`ceza_${kase.id}`] || "";
  const sanction = sanctions.find((s) => s.kod === code);
  return (
    <fieldset class="decision">
      <legend><StudentName student={kase.ogrenci} /> ({kase.ogrenci?.sinif}) — vaka {kase.id}</legend>
      <p class="detail">{kase.olay?.aciklama}</p>
      <div class="grid">
        <Field form={form} name={`ceza_${kase.id}`} label="Karar" as="select">
          <option value="">— Bu toplantıda görüşülmedi —</option>
          <option value={NO_SANCTION}>Ceza verilmesine yer olmadığı</option>
          {sanctions.map((s) => <option key={s.kod} value={s.kod}>{s.ad} ({s.madde})</option>)}
        </Field>
        {sanction?.gun_var && <Field form={form} name={`gun_${kase.id}`} label={`Gün (${sanction.gun_en_az}–${sanction.gun_en_cok})`}
          type="number" min={sanction.gun_en_az} max={sanction.gun_en_cok} />}
      </div>
      {code === COMMUNITY_SERVICE && (
        <div class="grid" role="group" aria-label="Toplum hizmeti (kınama yerine)">
          {COMMUNITY_SERVICE_PARTS.map(([part, label]) => (
            <Field key={part} form={form} name={`th_${part}_${kase.id}`} label={label} />
          ))}
        </div>
      )}
      {code && <Field form={form} name={`gerekce_${kase.id}`} label="Gerekçe" as="textarea" rows={2} />}
    </fieldset>
  );
}

export function Board() {
  const data = useLoad(() => Promise.all([
    get("/api/v1/vakalar/?asama=karar_bekleniyor"), get("/api/v1/okul/"), get("/api/v1/katalog/")
  ]), []);
  const form = useForm({ tarih: todayIso(), katilanlar: "" });
  const [saved, setSaved] = useState(null);
  useEffect(() => {
    if (data.data) form.reset({ tarih: todayIso(), katilanlar: (data.data[1].kurul_uyeleri || []).map((m) => m.ad).join("\n") });
  }, [data.data]);
  if (!data.data) return <Loading error={data.error} />;
  const [{ vakalar: cases }, , catalogue] = data.data;

  const submit = (event) => {
    event.preventDefault();
    form.submit(async (values) => {
      const body = meetingBody(values, cases);
      if (body.kararlar.length === 0) {
        throw new Error("En az bir vaka için karar seçin.");
      }
      let answer;
      try {
        answer = await post("/api/v1/kurul-toplantilari/", body);
      } catch (error) {
        if (error instanceof ApiError) error.fields = decisionFieldErrors(error.fields, body);
        throw error;
      }
      setSaved(answer);
      data.reload();
      return answer;
    }, "Kurul toplantısı ve kararlar kaydedildi.");
  };
  return (
    <section aria-labelledby="kurul-baslik">
      <h1 id="kurul-baslik">Kurul toplantısı</h1>
      {cases.length === 0 && !saved && <p>Karar bekleyen vaka yok. Savunması alınan vakalar burada görünür.</p>}
      {cases.length > 0 && (
        <form onSubmit={submit} noValidate>
          <div class="grid">
            <DateField form={form} name="tarih" label="Toplantı tarihi" />
            <Field form={form} name="katilanlar" label="Katılanlar" as="textarea" rows={4} hint="Her satıra bir kişi" />
          </div>
          {cases.map((c) => <DecisionRow key={c.id} form={form} kase={c} sanctions={catalogue.cezalar || []} />)}
          <div class="actions"><button type="submit" disabled={form.busy}>Kararları kaydet</button></div>
        </form>
      )}
      <FormMessage message={form.message} />
      {saved && (
        <section class="panel" aria-label="Kaydedilen kararlar">
          <h2>Kaydedilen kararlar</h2>
          <ul>{(saved.kararlar || []).map((k) => <li key={k.vaka_id}><a href={`#/vaka/${k.vaka_id}`}>Vaka {k.vaka_id}</a></li>)}</ul>
        </section>
      )}
    </section>
  );
}
