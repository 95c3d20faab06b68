import { useEffect, useRef, useState } from "preact/hooks";
import { get, post } from "../lib/api.js";
import { endpoints } from "../lib/endpoints.js";
import { todayIso } from "../lib/dates.js";
import { useForm } from "../lib/form.js";
import { useLoad } from "../lib/useLoad.js";
import { validateIncident } from "../lib/validate.js";
import { DateField, Field, FormMessage } from "../ui.jsx";

const BLANK = () => ({ tarih: todayIso(), saat: "", yer: "", aciklama: "", bildiren: "", tanikler_metni: "",
  davranis_kodu: "", davranis_metni: "", ogrenci_idleri: [] });

export function incidentBody(values) {
  const body = {
    tarih: values.tarih, yer: values.yer.trim(), aciklama: values.aciklama.trim(), bildiren: values.bildiren.trim(),
    tanikler: values.tanikler_metni.split(/\r?\n|,/).map((t) => t.trim()).filter(Boolean),
    ogrenci_idleri: values.ogrenci_idleri.map((s) => s.id)
  };
  if (values.saat) body.saat = values.saat;
  if (values.davranis_kodu) body.davranis_kodu = values.davranis_kodu;
  else body.davranis_metni = values.davranis_metni.trim();
  return body;
}

// Matches the picker offers at once; a longer search narrows them.
const PICKER_ROWS = 10;

function StudentPicker({ form }) {
  const [search, setSearch] = useState("");
  const found = useLoad(
    () => (search.trim().length < 2 ? Promise.resolve({ ogrenciler: [] })
      : get(endpoints.students({ ara: search.trim(), adet: PICKER_ROWS }))),
    [search]
  );
  const chosen = form.values.ogrenci_idleri;
  const error = form.errors.ogrenci_idleri;
  // Adding or removing a student keeps the keyboard in the picker: the
  // button pressed is gone, so focus goes to the search field after an
  // addition and to the next "Çıkar" (or the search field) after a removal.
  const searchField = useRef(null);
  const chosenList = useRef(null);
  const [removedAt, setRemovedAt] = useState(null);
  useEffect(() => {
    if (removedAt === null) return;
    const buttons = chosenList.current?.querySelectorAll("button") || [];
    (buttons[Math.min(removedAt, buttons.length - 1)] || searchField.current)?.focus();
    setRemovedAt(null);
  }, [removedAt]);
  const add = (student) => {
    form.set("ogrenci_idleri", [...chosen, student]);
    searchField.current?.focus();
  };
  const remove = (student, at) => {
    form.set("ogrenci_idleri", chosen.filter((c) => c.id !== student.id));
    setRemovedAt(at);
  };
  return (
    <fieldset class="picker" aria-describedby={error ? "ogrenci-hata" : undefined}>
      <legend>Olaya karışan öğrenciler</legend>
      <ul class="chosen" aria-label="Seçilen öğrenciler" ref={chosenList}>
        {chosen.map((s, at) => (
          <li key={s.id}>
            {s.ad} {s.soyad} ({s.sinif})
            <button type="button" class="link" onClick={() => remove(s, at)}>
              Çıkar<span class="visually-hidden"> {s.ad} {s.soyad}</span>
            </button>
          </li>
        ))}
      </ul>
      <div class="field">
        <label for="olay-ogrenci-ara">Öğrenci ara (ad ya da numara)</label>
        <input id="olay-ogrenci-ara" ref={searchField} type="search" value={search} onInput={(e) => setSearch(e.currentTarget.value)} />
      </div>
      <ul class="found">
        {(found.data?.ogrenciler || []).filter((s) => !chosen.some((c) => c.id === s.id)).map((s) => (
          <li key={s.id}>
            <button type="button" class="secondary" onClick={() => add(s)}>
              Ekle: {s.ad} {s.soyad} ({s.sinif}, {s.ogrenci_no})
            </button>
          </li>
        ))}
      </ul>
      {(found.data?.toplam ?? 0) > PICKER_ROWS && (
        <p class="hint" role="status">{found.data.toplam} öğrenci bulundu; ilk {PICKER_ROWS} tanesi gösteriliyor. Aramayı daraltın.</p>
      )}
      {error && <p id="ogrenci-hata" class="field-error">{error}</p>}
    </fieldset>
  );
}

export function NewIncident() {
  const catalogue = useLoad(() => get(endpoints.catalogue()), []);
  const form = useForm(BLANK(), (values) => validateIncident(values));
  const [created, setCreated] = useState(null);
  const submit = (event) => {
    event.preventDefault();
    form.submit(async (values) => {
      const saved = await post(endpoints.incidents(), incidentBody(values));
      setCreated(saved);
      form.reset(BLANK());
      return saved;
    }, "Olay kaydedildi; her öğrenci için bir vaka açıldı.");
  };
  // Entries the regulation no longer has as written are kept for old records only.
  const behaviours = (catalogue.data?.davranislar || []).filter((d) => d.yururlukte !== false);
  return (
    <section aria-labelledby="olay-baslik">
      <h1 id="olay-baslik">Yeni olay</h1>
      <form onSubmit={submit} noValidate>
        <div class="grid">
          <DateField form={form} name="tarih" label="Olay tarihi" max={todayIso()} required />
          <Field form={form} name="saat" label="Saat" type="time" />
          <Field form={form} name="yer" label="Yer" required />
          <Field form={form} name="bildiren" label="Bildiren" />
        </div>
        <Field form={form} name="aciklama" label="Olayın anlatımı" as="textarea" rows={4} required />
        <StudentPicker form={form} />
        <div class="grid">
          <Field form={form} name="davranis_kodu" label="Davranış (katalogdan)" as="select">
            <option value="">— Katalogda yok, aşağıya yazacağım —</option>
            {behaviours.map((d) => <option key={d.kod} value={d.kod}>{d.madde}: {d.metin}</option>)}
          </Field>
          {!form.values.davranis_kodu && <Field form={form} name="davranis_metni" label="Davranış (serbest metin)" />}
        </div>
        <Field form={form} name="tanikler_metni" label="Tanıklar" as="textarea" rows={2} hint="Her satıra bir kişi" />
        <div class="actions"><button type="submit" disabled={form.busy}>Olayı kaydet</button></div>
        <FormMessage message={form.message} />
      </form>
      {created && (
        <section class="panel" aria-label="Açılan vakalar">
          <h2>Açılan vakalar</h2>
          <ul>{(created.vakalar || []).map((v) => <li key={v.id}><a href={`#/vaka/${v.id}`}>Vaka {v.id}</a></li>)}</ul>
        </section>
      )}
    </section>
  );
}
