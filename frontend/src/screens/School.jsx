import { useEffect } from "preact/hooks";
import { get, put } from "../lib/api.js";
import { useForm } from "../lib/form.js";
import { validateSchool } from "../lib/validate.js";
import { Field, FormMessage, Loading } from "../ui.jsx";
import { useLoad } from "../lib/useLoad.js";

const EMPTY = { ad: "", egitim_yili: "", mudur: "", mudur_yardimcisi: "", il: "", ilce: "", kurul_uyeleri: [], tatiller: [], surum: 0 };

// Rows of a list field (board members, holidays) with their own inputs; a
// message of the service for "kurul_uyeleri" or "tatiller" shows under the list.
function ListField({ form, name, legend, columns, blank }) {
  const rows = form.values[name] || [];
  const update = (index, key, value) =>
    form.set(name, rows.map((row, i) => (i === index ? { ...row, [key]: value } : row)));
  const error = form.errors[name];
  return (
    <fieldset class="list-field">
      <legend>{legend}</legend>
      {rows.map((row, index) => (
        <div class="row" key={index}>
          {columns.map(([key, label, type]) => (
            <div class="field" key={key}>
              <label for={`${name}-${index}-${key}`}>{label} {index + 1}</label>
              <input id={`${name}-${index}-${key}`} type={type || "text"} value={row[key] ?? ""}
                onInput={(e) => update(index, key, e.currentTarget.value)} />
            </div>
          ))}
          <button type="button" class="secondary" onClick={() => form.set(name, rows.filter((_, i) => i !== index))}>
            Sil<span class="visually-hidden"> ({index + 1}. satır)</span>
          </button>
        </div>
      ))}
      <button type="button" class="secondary" onClick={() => form.set(name, [...rows, { ...blank }])}>Satır ekle</button>
      {error && <p class="field-error">{error}</p>}
    </fieldset>
  );
}

export function School() {
  const loaded = useLoad(() => get("/api/v1/okul/"), []);
  const form = useForm(EMPTY, validateSchool);
  useEffect(() => {
    if (loaded.data) form.reset({ ...EMPTY, ...loaded.data });
  }, [loaded.data]);
  if (!loaded.data) return <Loading error={loaded.error} />;

  const save = (event) => {
    event.preventDefault();
    form.submit(async (values) => {
      const saved = await put("/api/v1/okul/", values);
      form.reset({ ...EMPTY, ...saved });
      return saved;
    }, "Okul bilgileri kaydedildi.");
  };
  return (
    <section aria-labelledby="okul-baslik">
      <h1 id="okul-baslik">Okul ayarları</h1>
      <form onSubmit={save} noValidate>
        <div class="grid">
          <Field form={form} name="ad" label="Okulun adı" required />
          <Field form={form} name="egitim_yili" label="Eğitim yılı" hint="Örnek: 2026-2027" required />
          <Field form={form} name="mudur" label="Okul müdürü" />
          <Field form={form} name="mudur_yardimcisi" label="Müdür yardımcısı" />
          <Field form={form} name="il" label="İl" />
          <Field form={form} name="ilce" label="İlçe" />
        </div>
        <ListField form={form} name="kurul_uyeleri" legend="Öğrenci disiplin kurulu üyeleri"
          columns={[["ad", "Ad soyad"], ["gorev", "Görevi"]]} blank={{ ad: "", gorev: "Üye" }} />
        <ListField form={form} name="tatiller" legend="Tatil günleri (iş günü sayılmaz)"
          columns={[["tarih", "Tarih", "date"], ["aciklama", "Açıklama"]]} blank={{ tarih: "", aciklama: "" }} />
        <div class="actions">
          <button type="submit" disabled={form.busy}>Kaydet</button>
        </div>
        <FormMessage message={form.message} />
      </form>
    </section>
  );
}
