import { useState } from "preact/hooks";
import { get } from "../lib/api.js";
import { endpoints } from "../lib/endpoints.js";
import { deadlineText, schoolYearOf, todayIso } from "../lib/dates.js";
import { useLoad } from "../lib/useLoad.js";
import { DateText, Loading, STAGES } from "../ui.jsx";
import { BackupWarnings } from "./Backups.jsx";

// A horizontal bar chart drawn as SVG, with the figures also in text for
// screen readers (the SVG is hidden from them).
export function BarChart({ title, rows }) {
  const max = Math.max(1, ...rows.map((r) => r.value));
  const rowHeight = 24;
  const height = rows.length * rowHeight + 8;
  return (
    <figure class="chart">
      <figcaption>{title}</figcaption>
      {rows.length === 0 ? <p>Kayıt yok.</p> : (
        <>
          <svg viewBox={`0 0 400 ${height}`} width="100%" height={height} aria-hidden="true" focusable="false">
            {rows.map((r, i) => {
              const width = Math.round((r.value / max) * 230);
              const y = i * rowHeight + 4;
              return (
                <g key={r.label}>
                  <text x="0" y={y + 15} class="chart-label">{r.label.length > 22 ? `${r.label.slice(0, 21)}…` : r.label}</text>
                  <rect x="150" y={y + 2} width={Math.max(width, 2)} height={rowHeight - 8} rx="3" class="chart-bar" />
                  <text x={156 + width} y={y + 15} class="chart-value">{r.value}</text>
                </g>
              );
            })}
          </svg>
          <table class="visually-hidden">
            <caption>{title}</caption>
            <tbody>{rows.map((r) => <tr key={r.label}><th scope="row">{r.label}</th><td>{r.value}</td></tr>)}</tbody>
          </table>
        </>
      )}
    </figure>
  );
}

export function Overview() {
  // Without a year the service answers for the school's current one.
  const [year, setYear] = useState("");
  const summary = useLoad(() => get(endpoints.overview({ yil: year })), [year]);
  if (!summary.data) return <Loading error={summary.error} />;
  const shownYear = summary.data.yil || year || schoolYearOf(todayIso());
  const { asamalara_gore: stages = {}, yaklasan_sureler: coming = [], sinifa_gore: byClass = [], davranisa_gore: byBehaviour = [],
    yururlukteki_cezalar: inForce = [], eokul_bekleyenler: notEntered = [] } = summary.data;
  const open = Object.entries(stages).filter(([key, n]) => n > 0 && key !== "kesinlesti" && key !== "kapandi");
  return (
    <section aria-labelledby="ozet-baslik">
      <h1 id="ozet-baslik">Genel bakış</h1>
      <BackupWarnings />
      <div class="field inline">
        <label for="ozet-yil">Eğitim yılı</label>
        <input id="ozet-yil" value={shownYear} onChange={(e) => setYear(e.currentTarget.value.trim())} size={10} />
      </div>
      <h2>Açık vakalar</h2>
      {open.length === 0 ? <p>Açık vaka yok.</p> : (
        <ul class="stage-cards">
          {open.map(([key, n]) => (
            <li key={key}><a href={`#/vakalar/${key}`}><span class="count">{n}</span> {STAGES[key] || key}</a></li>
          ))}
        </ul>
      )}
      <h2>Yaklaşan süreler</h2>
      {coming.length === 0 ? <p>Önümüzdeki beş iş gününde dolan süre yok.</p> : (
        <table class="list">
          <thead><tr><th scope="col">Öğrenci</th><th scope="col">Süre</th><th scope="col">Son gün</th><th scope="col">Kalan</th></tr></thead>
          <tbody>
            {coming.map((c, i) => (
              <tr key={i}>
                <td><a href={`#/vaka/${c.vaka_id}`}>{c.ogrenci}</a></td>
                <td>{c.tur === "savunma" ? "Savunma" : c.tur === "itiraz" ? "İtiraz" : c.tur === "itiraz_iletimi" ? "İtirazın merciye iletilmesi" : c.tur}</td>
                <td><DateText value={c.son_gun} /></td>
                <td>{deadlineText(c.son_gun, c.kalan_is_gunu)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      <h2>e-Okul'a işlenecek kararlar</h2>
      {notEntered.length === 0 ? <p>e-Okul'a işlenmeyi bekleyen kesinleşmiş karar yok.</p> : (
        <table class="list" aria-label="e-Okul'a işlenecek kararlar">
          <thead><tr><th scope="col">Öğrenci</th><th scope="col">Ceza</th><th scope="col">Kesinleşme</th></tr></thead>
          <tbody>
            {notEntered.map((c) => (
              <tr key={c.vaka_id}>
                <td><a href={`#/vaka/${c.vaka_id}`}>{c.ogrenci}</a></td>
                <td>{c.ceza}</td>
                <td><DateText value={c.kesinlesme_tarihi} /></td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      <div class="charts">
        <BarChart title={`${shownYear} sınıflara göre vakalar`} rows={byClass.map((r) => ({ label: r.sinif, value: r.sayi }))} />
        <BarChart title={`${shownYear} davranışlara göre vakalar`} rows={byBehaviour.map((r) => ({ label: r.davranis, value: r.sayi }))} />
        <BarChart title={`${shownYear} kesinleşen kararlar: yürürlükteki ceza`} rows={inForce.map((r) => ({ label: r.ceza, value: r.sayi }))} />
      </div>
    </section>
  );
}
