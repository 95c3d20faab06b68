import { render } from "preact";
import { useEffect, useState } from "preact/hooks";
import "./style.css";
import { dropTokenFromAddress } from "./lib/address.js";
import { onLocked } from "./lib/api.js";
import { followTheme } from "./lib/bridge.js";
import { confirmLeave } from "./lib/form.js";
import { DiskBanner, Loading } from "./ui.jsx";
import { Security, loadSecurityState } from "./screens/Security.jsx";
import { Overview } from "./screens/Overview.jsx";
import { Students } from "./screens/Students.jsx";
import { StudentFile } from "./screens/StudentFile.jsx";
import { Cases, CaseScreen } from "./screens/Cases.jsx";
import { Backups, RestoreForm, useWindowDialogs } from "./screens/Backups.jsx";

const NAV = [
  ["ozet", "Genel bakış"],
  ["ogrenciler", "Öğrenciler"],
  ["olay", "Yeni olay"],
  ["vakalar", "Vakalar"],
  ["kurul", "Kurul toplantısı"],
  ["okul", "Okul ayarları"],
  ["yedekler", "Yedekler"],
  ["guvenlik", "Parola"]
];


// The documents with their texts, the board's meeting, the school's settings
// and the incident form are a large part of the page and only some visits
// open them, so they load when first asked for.
const loadDocumentView = () => import("./screens/DocumentView.jsx");
const loadBoard = () => import("./screens/Board.jsx");
const loadSchool = () => import("./screens/School.jsx");
const loadNewIncident = () => import("./screens/NewIncident.jsx");

function Later({ load, show }) {
  const [loaded, setLoaded] = useState(null);
  const [error, setError] = useState(null);
  useEffect(() => { load().then(setLoaded, setError); }, [load]);
  return loaded ? show(loaded) : <Loading error={error} />;
}

function currentRoute() {
  const parts = (window.location.hash || "#/ozet").replace(/^#\/?/, "").split("/").filter(Boolean);
  return parts.length ? parts : ["ozet"];
}

function useRoute() {
  const [route, setRoute] = useState(currentRoute);
  useEffect(() => {
    let shown = window.location.hash;
    const change = () => {
      if (window.location.hash === shown) return;
      if (!confirmLeave()) {
        // Stay on the screen with unsaved changes.
        history.replaceState(null, "", shown || "#/ozet");
        return;
      }
      shown = window.location.hash;
      setRoute(currentRoute());
      const main = document.getElementById("icerik");
      if (main) main.focus();
    };
    window.addEventListener("hashchange", change);
    return () => window.removeEventListener("hashchange", change);
  }, []);
  return route;
}

function Screen({ route, security, onSecurity }) {
  const [name, id, extra] = route;
  switch (name) {
    case "ogrenciler": return <Students />;
    case "ogrenci": return <StudentFile id={id} />;
    case "olay": return <Later load={loadNewIncident} show={(m) => <m.NewIncident />} />;
    case "vakalar": return <Cases initialStage={id || ""} />;
    case "vaka": return <CaseScreen id={id} />;
    case "kurul": return <Later load={loadBoard} show={(m) => <m.Board />} />;
    case "okul": return <Later load={loadSchool} show={(m) => <m.School />} />;
    case "belge": return <Later load={loadDocumentView} show={(m) => <m.DocumentView kind={id} caseId={extra} />} />;
    case "guvenlik": return <Security state={security} onState={onSecurity} />;
    case "yedekler": return <Backups />;
    default: return <Overview />;
  }
}

// A fresh installation's other way in: the data of another computer, from
// one of its backups (a school moving to a new computer).
function FreshRestore() {
  const dialogs = useWindowDialogs();
  return (
    <section id="yedekten-geri-yukle" class="card security" aria-labelledby="yedekten-baslik">
      <h1 id="yedekten-baslik">Yedekten geri yükle</h1>
      <p class="detail">
        Başka bir bilgisayardaki Orlavex'in yedeğini (bir USB bellekteki ya da ağ klasöründeki ".oxbak" dosyası)
        seçin ve o yedeğin parolasını girin. Program yeniden açıldığında veriler ve parola o yedekten gelir.
      </p>
      <RestoreForm dialogs={dialogs} />
    </section>
  );
}

function App() {
  const [security, setSecurity] = useState(null);
  const [failed, setFailed] = useState(false);
  const route = useRoute();

  // An answer proves that the cookie works: the token may leave the address.
  const refresh = () => loadSecurityState().then((state) => {
    dropTokenFromAddress();
    setSecurity(state);
  }, () => setFailed(true));
  useEffect(() => {
    refresh();
    return onLocked(refresh);
  }, []);

  if (!security) {
    return (
      <main class="card" id="icerik">
        <h1>Orlavex</h1>
        <p id="durum" class={`status status--${failed ? "error" : "waiting"}`} role="status" aria-live="polite">
          {failed ? "Programa ulaşılamadı. Pencereyi kapatıp programı yeniden açın." : "Program denetleniyor…"}
        </p>
      </main>
    );
  }
  if (!security.parola_kurulu || !security.acik) {
    return (
      <main id="icerik" class="locked">
        <p class="brand">Orlavex — Okul disiplin süreçleri</p>
        <Security state={security} onState={setSecurity} />
        {!security.parola_kurulu && <FreshRestore />}
      </main>
    );
  }
  const printing = route[0] === "belge";
  return (
    <div class={`layout${printing ? " layout--document" : ""}`}>
      <a class="skip" href="#icerik" onClick={(e) => { e.preventDefault(); document.getElementById("icerik").focus(); }}>
        İçeriğe geç
      </a>
      {!printing && (
        <nav class="sidebar" aria-label="Ana menü">
          <p class="brand">Orlavex</p>
          <ul>
            {NAV.map(([key, label]) => (
              <li key={key}>
                <a href={`#/${key}`} aria-current={route[0] === key ? "page" : undefined}>{label}</a>
              </li>
            ))}
          </ul>
        </nav>
      )}
      <main id="icerik" tabIndex={-1} class="content">
        <DiskBanner />
        <Screen route={route} security={security} onSecurity={setSecurity} />
      </main>
    </div>
  );
}

followTheme();
render(<App />, document.getElementById("app"));
