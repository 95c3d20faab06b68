import { useState } from "preact/hooks";
import { get, put } from "../lib/api.js";
import { endpoints } from "../lib/endpoints.js";
import { useLoad } from "../lib/useLoad.js";
import { DateText, Loading, STAGES, UnarchiveButton } from "../ui.jsx";
import { StudentForm } from "./Students.jsx";

const KINDS = {
  olay: "Olay", savunma_istemi: "Savunma istendi", savunma: "Savunma", karar: "Kurul kararı", onay: "Onay",
  bildirim: "Veliye bildirim", itiraz: "İtiraz", itiraz_sonucu: "İtiraz sonucu", kesinlesme: "Kesinleşme",
  duzeltme: "Düzeltme", uzaklastirma: "Uzaklaştırma"
};

export function StudentFile({ id }) {
  const file = useLoad(() => get(endpoints.studentFile(id)), [id]);
  const [editing, setEditing] = useState(false);
  if (!file.data) return <Loading error={file.error} />;
  const { ogrenci: s, kayitlar = [], vakalar = [], devam_durumu: attendance } = file.data;
  return (
    <section aria-labelledby="dosya-baslik">
      <h1 id="dosya-baslik">{s.ad} {s.soyad} — disiplin dosyası</h1>
      <dl class="facts">
        <dt>Sınıf</dt><dd>{s.sinif}</dd>
        <dt>Numara</dt><dd>{s.ogrenci_no}</dd>
        <dt>Veli</dt><dd>{s.veli_adi} {s.veli_telefonu}</dd>
        {s.veli_adresi && <><dt>Veli adresi</dt><dd>{s.veli_adresi}</dd></>}
        {s.arsivde && <><dt>Arşiv</dt><dd>Arşivde: {s.arsiv_nedeni}{" "}
          <UnarchiveButton student={s} onDone={() => file.reload()} /></dd></>}
        {attendance && <><dt>Devam</dt><dd id="devam-durumu"><strong>{attendance}</strong></dd></>}
      </dl>
      <p>
        <button type="button" class="secondary" aria-expanded={editing} onClick={() => setEditing(!editing)}>Bilgileri düzenle</button>
        {" "}<a href={`#/belge/ogrenci_dosyasi/${id}`}>Dosyanın tamamını yazdır</a>
      </p>
      {editing && (
        <StudentForm initial={{ ...s, dogum_tarihi: s.dogum_tarihi || "" }} submitLabel="Değişiklikleri kaydet"
          save={(body) => put(endpoints.student(id), { surum: s.surum, ...body })}
          loadCurrent={() => get(endpoints.student(id))}
          onSaved={() => { setEditing(false); file.reload(); }} />
      )}
      <h2>Vakalar</h2>
      {vakalar.length === 0 ? <p>Bu öğrenci için açılmış vaka yok.</p> : (
        <ul class="cases">
          {vakalar.map((v) => (
            <li key={v.id}>
              <a href={`#/vaka/${v.id}`}>Vaka {v.id}</a> — {STAGES[v.asama] || v.asama}
              {(v.olay_tarihi || v.olay?.tarih) && <> — olay <DateText value={v.olay_tarihi || v.olay.tarih} /></>}
              {v.ceza_adi && <> — {v.ceza_adi}</>}
              {v.uzaklastirma_baslangic && <> — okula gelmeyeceği günler <DateText value={v.uzaklastirma_baslangic} />–<DateText value={v.uzaklastirma_bitis} /></>}
            </li>
          ))}
        </ul>
      )}
      <h2>Kayıtlar</h2>
      {kayitlar.length === 0 ? <p>Kayıt yok.</p> : (
        <ol class="timeline">
          {kayitlar.map((k, i) => (
            <li key={i}>
              <DateText value={k.tarih} /> — <strong>{KINDS[k.tur] || k.tur}</strong>: {k.baslik}
              {k.ayrinti && <span class="detail"> {k.ayrinti}</span>}
              {k.vaka_id && <> (<a href={`#/vaka/${k.vaka_id}`}>vaka {k.vaka_id}</a>)</>}
            </li>
          ))}
        </ol>
      )}
    </section>
  );
}
