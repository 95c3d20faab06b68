import { useEffect } from "preact/hooks";
import { get, put } from "../lib/api.js";
import { endpoints } from "../lib/endpoints.js";
import { useForm } from "../lib/form.js";
import { validateSchool } from "../lib/validate.js";
import { Field, FormMessage, Loading } from "../ui.jsx";
import { formatDate } from "../lib/dates.js";
import { useLoad } from "../lib/useLoad.js";
import { BOARD_NAME, ROLES } from "../lib/board.js";

const EMPTY = { ad: "", egitim_yili: "", mudur: "", mudur_yardimcisi: "", il: "", ilce: "", kurum_kodu: "", kurul_uyeleri: [], tatiller: [], surum: 0 };
const DAY_KINDS = [["tatil", "Tatil (iş günü sayılmaz)"], ["ders_yok", "Ders yok (iş günü sayılır)"]];

// The national days are built in; the page only shows them.
function NationalDays({ days }) {
  return (
    <details class="national-days">
      <summary>Ulusal ve dinî bayramlar (programda hazır, değiştirilemez)</summary>
      <p class="hint">Bu günler iş günü sayılmaz. Yarım günler (arife, 28 Ekim) iş günü sayılır, ama bir süre yarım günde
        bitmez; ertesi tam iş gününe kayar.</p>
      <ul>
        {days.map((day) => (
          <li key={day.tarih}>{formatDate(day.tarih)} {day.ad}{day.yarim_gun ? " (yarım gün)" : ""}</li>
        ))}
      </ul>
    </details>
  );
}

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
          {columns.map(([key, label, type, options]) => (
            <div class="field" key={key}>
              <label for={`${name}-${index}-${key}`}>{label} {index + 1}</label>
              {type === "select" ? (
                <select id={`${name}-${index}-${key}`} value={row[key] ?? ""}
                  onChange={(e) => update(index, key, e.currentTarget.value)}>
                  {options.map(([value, text]) => <option key={value} value={value}>{text}</option>)}
                </select>
              ) : (
                <input id={`${name}-${index}-${key}`} type={type || "text"} value={row[key] ?? ""}
                  onInput={(e) => update(index, key, e.currentTarget.value)} />
              )}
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
  const loaded = useLoad(() => get(endpoints.school()), []);
  const form = useForm(EMPTY, validateSchool);
  useEffect(() => {
    if (loaded.data) form.reset({ ...EMPTY, ...loaded.data });
  }, [loaded.data]);
  if (!loaded.data) return <Loading error={loaded.error} />;

  const save = (event) => {
    event.preventDefault();
    form.submit(async (values) => {
      const saved = await put(endpoints.school(), values);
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
          <Field form={form} name="kurum_kodu" label="Kurum kodu (yazı sayıları için)" inputMode="numeric" />
        </div>
        <ListField form={form} name="kurul_uyeleri" legend={`${BOARD_NAME} üyeleri`}
          columns={[["ad", "Ad soyad"], ["gorev", "Görevi", "select", [["", "— Görev seçin —"], ...ROLES]]]}
          blank={{ ad: "", gorev: "" }} />
        <p class="hint">Kurul, başkan, seçilen iki öğretmen, onur kurulu ikinci başkanı ve bir veliden oluşur. Toplantı,
          üyelerin yarısından fazlası ve başkan katılınca yapılabilir.</p>
        <ListField form={form} name="tatiller" legend="Okulun kendi günleri"
          columns={[["tarih", "Tarih", "date"], ["aciklama", "Açıklama"], ["tur", "Türü", "select", DAY_KINDS]]}
          blank={{ tarih: "", aciklama: "", tur: "tatil" }} />
        <p class="hint">"Tatil": yerel tatil ya da valilik kararıyla izin; iş günü sayılmaz, süreler uzar. "Ders yok": ara
          tatil gibi ders yapılmayan gün; idarenin süreleri için iş günü sayılır.</p>
        <NationalDays days={loaded.data.ulusal_tatiller || []} />
        <div class="actions">
          <button type="submit" disabled={form.busy}>Kaydet</button>
        </div>
        <FormMessage message={form.message} />
      </form>
    </section>
  );
}
