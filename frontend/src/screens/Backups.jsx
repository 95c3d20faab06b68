// The Yedekler screen: the encrypted backups, a backup taken now, the second
// place for copies (a USB stick or a network folder) and a restore. Files and
// folders are chosen in the window's own dialogs; the page holds only the
// handle the window gives, never a path.
import { useEffect, useRef, useState } from "preact/hooks";
import { backups } from "../lib/api.js";
import { useMessage } from "../lib/form.js";
import { choosePath, findBridge } from "../lib/bridge.js";
import { formatDate } from "../lib/dates.js";
import { useLoad } from "../lib/useLoad.js";
import { FormMessage, Loading } from "../ui.jsx";

export const BACKUP_KINDS = {
  gunluk: "günlük",
  guncelleme_oncesi: "güncelleme öncesi",
  parola_oncesi: "parola değişikliği öncesi",
  elle: "elle alınan",
  diger: "diğer"
};

const STEPS = {
  "anlik-goruntu": "Veritabanının anlık görüntüsü alınıyor…",
  muhurleme: "Yedek şifreleniyor ve yazılıyor…",
  bitti: "Yedek alındı.",
  hata: "Yedek alınamadı."
};

// "2025-03-01T10:15:00" -> "01.03.2025 10:15".
export function dateTimeText(iso) {
  if (!iso) return "—";
  const [day, time = ""] = String(iso).split("T");
  return `${formatDate(day)} ${time.slice(0, 5)}`.trim();
}

// Bytes as a person reads them, with the Turkish decimal comma.
export function sizeText(bytes) {
  if (bytes < 1024) return `${bytes} B`;
  const kib = bytes / 1024;
  const text = kib < 1024 ? `${kib.toFixed(1)} KB` : `${(kib / 1024).toFixed(1)} MB`;
  return text.replace(".", ",");
}

// Whether the window's bridge (and so its dialogs) is there.
export function useWindowDialogs() {
  const [available, setAvailable] = useState(null);
  useEffect(() => {
    findBridge().then((bridge) => setAvailable(!!(bridge && typeof bridge.choose === "function")), () => setAvailable(false));
  }, []);
  return available;
}

const WINDOW_ONLY = "Dosya ve klasör seçmek yalnız program penceresinde yapılabilir; programı kendi penceresinde açın.";

// Checks a backup with its password and asks for its restore at the next
// launch. `listed` is the backup picked in the list, if any; another file is
// chosen in the window's dialog. Used on the Yedekler screen and, before the
// password is set, on the first screen of a fresh installation.
export function RestoreForm({ listed, dialogs, onRequested }) {
  const [chosen, setChosen] = useState(null); // {tutamak, ad} from the dialog
  const [password, setPassword] = useState("");
  const { message, say, clear } = useMessage();
  const [busy, setBusy] = useState(false);
  useEffect(() => { if (listed) setChosen(null); }, [listed]);

  const source = chosen ? { tutamak: chosen.tutamak } : listed ? { yedek: listed } : null;
  const shown = chosen ? chosen.ad : listed;

  const chooseFile = async () => {
    const reply = await choosePath("dosya");
    if (reply.ok) {
      setChosen({ tutamak: reply.tutamak, ad: reply.ad });
      clear();
    } else if (!reply.iptal) {
      say(reply.message || WINDOW_ONLY, "error");
    }
  };

  const run = (restore) => (event) => {
    event.preventDefault();
    if (!source) {
      say("Önce bir yedek seçin.", "error");
      return;
    }
    if (!password) {
      say("Yedeğin parolasını girin.", "error");
      return;
    }
    const typed = password;
    setPassword("");
    setBusy(true);
    say("Yedek açılıyor ve denetleniyor…");
    (restore ? backups.requestRestore(source, typed) : backups.check(source, typed)).then(
      (answer) => {
        setBusy(false);
        say(answer.mesaj, "ok");
        if (restore && onRequested) onRequested(answer);
      },
      (error) => {
        setBusy(false);
        say(error.message, "error");
      }
    );
  };

  return (
    <form id="geri-yukle-form" autocomplete="off" onSubmit={run(true)}>
      <p id="geri-yukle-secilen" class="detail">
        {shown ? <>Seçilen yedek: <strong>{shown}</strong></> : "Listeden bir yedek ya da başka bir yedek dosyası seçin."}
      </p>
      <button id="dosya-sec" type="button" class="link" onClick={chooseFile} disabled={dialogs === false}>
        Başka bir yedek dosyası seç…
      </button>
      {dialogs === false && <p class="detail" id="pencere-gerekli">{WINDOW_ONLY}</p>}
      <div class="field">
        <label for="yedek-parola">Yedeğin parolası</label>
        <input id="yedek-parola" type="password" autocomplete="off" value={password}
          onInput={(e) => setPassword(e.currentTarget.value)} />
      </div>
      <p class="detail">
        Yedek, alındığı gün geçerli olan uygulama parolasıyla açılır. Geri yükleme programı yeniden açtığınızda
        yapılır; şimdiki veri dosyası tarihli bir adla saklanır.
      </p>
      <button id="denetle-dugme" type="button" onClick={run(false)} disabled={busy}>Denetle</button>{" "}
      <button id="geri-yukle-dugme" type="submit" disabled={busy}>Geri yüklemeyi iste</button>
      <FormMessage message={message} />
    </form>
  );
}

export function Backups() {
  const list = useLoad(() => backups.list(), []);
  const dialogs = useWindowDialogs();
  const [taking, setTaking] = useState(null); // the step while a backup is taken
  const { message, say, clear } = useMessage();
  const [picked, setPicked] = useState(null);
  const polling = useRef(null);
  useEffect(() => () => clearInterval(polling.current), []);

  if (!list.data) return <Loading error={list.error} />;
  const data = list.data;

  const takeNow = () => {
    setTaking("anlik-goruntu");
    clear();
    polling.current = setInterval(() => {
      backups.progress().then((p) => { if (p.adim && p.adim !== "bitti") setTaking(p.adim); }, () => {});
    }, 300);
    backups.take().then(
      (answer) => {
        clearInterval(polling.current);
        setTaking(null);
        say(`Yedek alındı: ${answer.ad}`, "ok");
        list.reload();
      },
      (error) => {
        clearInterval(polling.current);
        setTaking(null);
        say(error.message, "error");
      }
    );
  };

  const chooseCopyPlace = async () => {
    const reply = await choosePath("klasor");
    if (!reply.ok) {
      if (!reply.iptal) say(reply.message || WINDOW_ONLY, "error");
      return;
    }
    backups.setCopyPlace(reply.tutamak).then(
      () => {
        say(`Yedekler bundan sonra "${reply.ad}" klasörüne de kopyalanacak.`, "ok");
        list.reload();
      },
      (error) => say(error.message, "error")
    );
  };

  const cancelRequest = () => backups.cancelRestore().then(() => list.reload(), (error) =>
    say(error.message, "error"));

  return (
    <section aria-labelledby="yedekler-baslik" id="yedekler">
      <h1 id="yedekler-baslik">Yedekler</h1>
      <dl class="facts">
        <dt>Yedek klasörü</dt><dd id="yedek-klasoru">{data.klasor}</dd>
        <dt>En yeni yedek</dt><dd id="en-yeni-yedek">{dateTimeText(data.en_yeni_yedek)}</dd>
        <dt>Veri diskinin dışındaki en yeni kopya</dt><dd id="en-yeni-kopya">{dateTimeText(data.en_yeni_kopya)}</dd>
        <dt>İkinci yer</dt>
        <dd id="ikinci-yer">
          {data.ikinci_yer ? `${data.ikinci_yer.klasor}${data.ikinci_yer.takili ? "" : " (şu an takılı değil)"}` : "Seçilmedi"}
        </dd>
      </dl>
      {data.uyarilar.length > 0 && (
        <ul class="warnings" id="yedek-uyarilari">
          {data.uyarilar.map((text) => <li key={text} class="message--error">{text}</li>)}
        </ul>
      )}
      {data.geri_yukleme_istegi && (
        <p class="status status--ok" id="istek-durumu" role="status">
          Bir geri yükleme bekliyor: programı kapatıp yeniden açtığınızda yapılacak.{" "}
          <button type="button" class="link" onClick={cancelRequest}>İsteği geri al</button>
        </p>
      )}
      <p>
        <button id="simdi-yedek-al" type="button" onClick={takeNow} disabled={!!taking}>Şimdi yedek al</button>{" "}
        <button id="ikinci-yer-sec" type="button" onClick={chooseCopyPlace} disabled={dialogs === false}>
          İkinci yeri seç…
        </button>
      </p>
      {taking && (
        <p id="yedek-ilerleme" role="status" aria-live="polite">
          <progress max="100" value={taking === "anlik-goruntu" ? 20 : 70} /> {STEPS[taking] || ""}
        </p>
      )}
      {dialogs === false && <p class="detail">{WINDOW_ONLY}</p>}
      <FormMessage message={message} />
      <table class="list" id="yedek-listesi">
        <thead>
          <tr><th scope="col">Tarih ve saat</th><th scope="col">Tür</th><th scope="col">Boyut</th>
            <th scope="col">Durum</th><th scope="col"><span class="visually-hidden">Seç</span></th></tr>
        </thead>
        <tbody>
          {data.yedekler.map((b) => (
            <tr key={b.ad}>
              <td title={b.ad}>{dateTimeText(b.zaman)}</td>
              <td>{BACKUP_KINDS[b.tur] || b.tur}</td>
              <td>{sizeText(b.boyut)}</td>
              <td>{b.aciliyor ? "Açılabilir" : <span class="message--error">{b.sorun}</span>}</td>
              <td><button type="button" class="link" onClick={() => setPicked(b.ad)}>Geri yükleme için seç</button></td>
            </tr>
          ))}
        </tbody>
      </table>
      <h2>Yedekten geri yükle</h2>
      <RestoreForm listed={picked} dialogs={dialogs} onRequested={() => list.reload()} />
    </section>
  );
}

// The overview's note about the backups: the warnings of the Yedekler screen
// (the second place missing or absent, no copy off the data disk for 7 days).
export function BackupWarnings() {
  const [warnings, setWarnings] = useState([]);
  useEffect(() => {
    backups.list().then((data) => setWarnings(data.uyarilar || []), () => setWarnings([]));
  }, []);
  if (warnings.length === 0) return null;
  return (
    <ul class="warnings" id="ozet-yedek-uyarilari">
      {warnings.map((text) => <li key={text} class="message--error">{text} <a href="#/yedekler">Yedekler</a></li>)}
    </ul>
  );
}
