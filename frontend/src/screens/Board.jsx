import { useEffect, useState } from "preact/hooks";
import { ApiError, get, post } from "../lib/api.js";
import { endpoints } from "../lib/endpoints.js";
import { todayIso } from "../lib/dates.js";
import { useForm } from "../lib/form.js";
import { useLoad } from "../lib/useLoad.js";
import { DateField, Field, FormMessage, Loading, StudentName } from "../ui.jsx";
import { BOARD_NAME, allowedSanctions, behaviourLevel, quorum, roleName } from "../lib/board.js";

export const NO_SANCTION = "yok";

export const COMMUNITY_SERVICE = "toplum_hizmeti";
// What a toplum hizmeti records, with the form's label for each.
export const COMMUNITY_SERVICE_PARTS = [
  ["faaliyet", "Faaliyet"], ["yer", "Yer ya da birim"], ["sure", "Süre (saat ya da gün)"],
  ["izleyen_ogretmen", "İzleyen öğretmen"]
];

// The attendees ticked (a list of names), or typed one a line.
function attendeeNames(katilanlar) {
  const names = Array.isArray(katilanlar) ? katilanlar : String(katilanlar || "").split(/\r?\n/);
  return names.map((n) => n.trim()).filter(Boolean);
}

// The meeting's body from the form: only the cases with a choice made. A
// dissent is an attendee's reason written under the decision; with none the
// decision is unanimous.
export function meetingBody(values, cases, sanctions) {
  const attendees = attendeeNames(values.katilanlar);
  return {
    tarih: values.tarih,
    katilanlar: attendees,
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
        const ground = String(values[`hafifletme_${c.id}`] || "").trim();
        if (ground && code !== NO_SANCTION) decision.hafifletme_gerekcesi = ground;
        const dissents = attendees
          .map((name) => ({ uye: name, gerekce: String(values[`karsi_${c.id}_${name}`] || "").trim() }))
          .filter((d) => d.gerekce);
        decision.oy = dissents.length ? "oy_coklugu" : "oy_birligi";
        if (dissents.length) decision.karsi_oylar = dissents;
        return decision;
      })
  };
}

// The service names a decision's field by its place in "kararlar"
// ("kararlar[1].gun"); the form names it by the case ("gun_12").
export function decisionFieldErrors(fields, body) {
  const mapped = {};
  for (const [key, message] of Object.entries(fields || {})) {
    const match = /^kararlar\[(\d+)\]\.([a-z_]+)(?:\.(\w+))?/.exec(key);
    const decision = match && body.kararlar[Number(match[1])];
    if (!decision) {
      mapped[key] = message;
      continue;
    }
    const member = match[2];
    const field = member === "gun" || member === "gerekce" ? member
      : member === "hafifletme_gerekcesi" ? "hafifletme"
      : member === "oy" || member === "karsi_oylar" ? "oy" : "ceza";
    const name = member === COMMUNITY_SERVICE && match[3] ? `th_${match[3]}_${decision.vaka_id}` : `${field}_${decision.vaka_id}`;
    mapped[name] = mapped[name] ? `${mapped[name]} ${message}` : message;
  }
  return mapped;
}

function DecisionRow({ form, kase, sanctions, behaviours, attendees }) {
  const code = form.values[`ceza_${kase.id}`] || "";
  const sanction = sanctions.find((s) => s.kod === code);
  const level = behaviourLevel(kase, behaviours);
  const allowed = allowedSanctions(sanctions, level);
  const lighter = level > 0 && !!sanction && sanction.duzey < level;
  return (
    <fieldset class="decision">
      <legend><StudentName student={kase.ogrenci} /> ({kase.ogrenci?.sinif}) — vaka {kase.id}</legend>
      <p class="detail">{kase.olay?.aciklama}</p>
      {level > 0 && <p class="hint">Davranış ({kase.olay?.davranis_metni}) en çok {sanctions[level - 1]?.ad} gerektirir;
        daha ağır ceza verilemez, daha hafifi için gerekçe yazılır (madde 165).</p>}
      <div class="grid">
        <Field form={form} name={`ceza_${kase.id}`} label="Karar" as="select">
          <option value="">— Bu toplantıda görüşülmedi —</option>
          <option value={NO_SANCTION}>Ceza verilmesine yer olmadığı</option>
          {allowed.map((s) => <option key={s.kod} value={s.kod}>{s.ad} ({s.madde})</option>)}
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
      {lighter && <Field form={form} name={`hafifletme_${kase.id}`} label="Hafifletme gerekçesi (madde 165)" as="textarea" rows={2}
        hint="Örneğin rehberlik servisinin görüşü, öğrencinin yaşı, ilk kez ceza alması" />}
      {code && attendees.length > 0 && (
        <details class="dissents">
          <summary>Karşı oylar (yoksa karar oy birliğiyle alınır)</summary>
          {attendees.map((name, index) => <Field key={name} form={form} name={`karsi_${kase.id}_${name}`}
            id={`alan-karsi_${kase.id}_${index}`} label={`Karşı oy gerekçesi: ${name}`} as="textarea" rows={1} />)}
        </details>
      )}
      {form.errors[`oy_${kase.id}`] && <p class="field-error">{form.errors[`oy_${kase.id}`]}</p>}
    </fieldset>
  );
}

// The members recorded with the school, ticked when they attended.
function Attendees({ form, members }) {
  const chosen = attendeeNames(form.values.katilanlar);
  const toggle = (name, on) => form.set("katilanlar", on ? [...chosen, name] : chosen.filter((n) => n !== name));
  return (
    <fieldset class="attendees">
      <legend>Katılan üyeler</legend>
      {members.length === 0 && <p>Kurul üyeleri kayıtlı değil. Önce <a href="#/okul">okul ayarlarında</a> üyeleri görevleriyle girin.</p>}
      {members.map((m) => (
        <label class="check" key={m.ad}><input type="checkbox" checked={chosen.includes(m.ad)}
          onChange={(e) => toggle(m.ad, e.currentTarget.checked)} /> {m.ad} ({roleName(m.gorev)})</label>
      ))}
      {members.length > 0 && <p class="hint">Yeter sayı: {members.length} üyeden en az {quorum(members)}, başkan da aralarında.</p>}
      {form.errors.katilanlar && <p class="field-error">{form.errors.katilanlar}</p>}
    </fieldset>
  );
}

export function Board() {
  const data = useLoad(() => Promise.all([
    get(endpoints.cases({ asama: "karar_bekleniyor" })), get(endpoints.school()), get(endpoints.catalogue())
  ]), []);
  const form = useForm({ tarih: todayIso(), katilanlar: [] });
  const [saved, setSaved] = useState(null);
  useEffect(() => {
    if (data.data) form.reset({ tarih: todayIso(), katilanlar: (data.data[1].kurul_uyeleri || []).map((m) => m.ad) });
  }, [data.data]);
  if (!data.data) return <Loading error={data.error} />;
  const [{ vakalar: cases }, school, catalogue] = data.data;
  const members = school.kurul_uyeleri || [];
  const attending = attendeeNames(form.values.katilanlar);

  const submit = (event) => {
    event.preventDefault();
    form.submit(async (values) => {
      const body = meetingBody(values, cases);
      if (body.kararlar.length === 0) {
        throw new Error("En az bir vaka için karar seçin.");
      }
      let answer;
      try {
        answer = await post(endpoints.meetings(), body);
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
      <p>{BOARD_NAME}</p>
      {cases.length === 0 && !saved && <p>Karar bekleyen vaka yok. Savunması alınan vakalar burada görünür.</p>}
      {cases.length > 0 && (
        <form onSubmit={submit} noValidate>
          <div class="grid">
            <DateField form={form} name="tarih" label="Toplantı tarihi" />
          </div>
          <Attendees form={form} members={members} />
          {cases.map((c) => <DecisionRow key={c.id} form={form} kase={c} sanctions={catalogue.cezalar || []}
            behaviours={catalogue.davranislar || []} attendees={attending} />)}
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
