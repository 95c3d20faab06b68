// The application password: set it once, unlock it at each launch, change
// it. Passwords leave this page only in the body of a same-origin request;
// they are cleared from the form as soon as the request is sent.
import { useEffect, useRef, useState } from "preact/hooks";
import { get, post } from "../lib/api.js";
import { endpoints } from "../lib/endpoints.js";
import { useMessage } from "../lib/form.js";

export function securityText(state) {
  if (!state.parola_kurulu) return "Parola kurulmamış. Şifreli yedekler parola kurulunca alınmaya başlar.";
  if (!state.acik) return "Verileri açmak için uygulama parolasını girin.";
  return state.yedekleme_hazir ? "Veriler açık; şifreli yedekler alınıyor." : "Veriler açık.";
}

export function Security({ state, onState }) {
  const [changing, setChanging] = useState(false);
  const [password, setPassword] = useState("");
  const [repeated, setRepeated] = useState("");
  const [current, setCurrent] = useState("");
  const { message, say, clear } = useMessage();
  const [setup, setSetup] = useState(null);

  useEffect(() => {
    get(endpoints.setupStatus()).then(
      (body) => setSetup({ ok: true, complete: body.setup_complete }),
      () => setSetup({ ok: false })
    );
  }, []);

  const mode = !state.parola_kurulu ? "kur" : !state.acik ? "ac" : changing ? "degistir" : "acik";
  // The screen exists to take a password: the cursor waits in its field.
  const first = useRef(null);
  useEffect(() => { first.current?.focus(); }, [mode]);
  const buttonText = mode === "kur" ? "Parolayı kur" : mode === "ac" ? "Kilidi aç" : "Yeni parolayı kaydet";

  const submit = (event) => {
    event.preventDefault();
    let request;
    if (mode === "ac") {
      request = post(endpoints.unlock(), { parola: password });
    } else {
      if (password !== repeated) {
        say("Parola ile tekrarı aynı değil.", "error");
        first.current?.focus();
        return;
      }
      const body = { parola: password, parola_tekrar: repeated };
      if (mode === "degistir") body.mevcut_parola = current;
      request = post(endpoints.password(), body);
    }
    const done = mode === "ac" ? "Veriler açıldı." : "Parola kaydedildi.";
    setPassword("");
    setRepeated("");
    setCurrent("");
    request.then(
      (answer) => {
        setChanging(false);
        say(done, "ok");
        onState(answer);
      },
      (error) => {
        say(error.message, "error");
        first.current?.focus();
      }
    );
  };

  return (
    <section id="guvenlik" class="card security" aria-labelledby="guvenlik-baslik">
      <h1 id="guvenlik-baslik">Uygulama parolası</h1>
      {setup && (
        <p id="durum" class={`status status--${setup.ok ? "ok" : "error"}`} role="status">
          {setup.ok ? "Program çalışıyor." : "Programa ulaşılamadı. Pencereyi kapatıp programı yeniden açın."}
          {setup.ok && !setup.complete && !state.parola_kurulu ? " İlk kurulum henüz yapılmamış." : ""}
        </p>
      )}
      <p id="guvenlik-durum" class="detail">{securityText(state)}</p>
      {mode !== "acik" && (
        <form id="guvenlik-form" autocomplete="off" onSubmit={submit}>
          {mode === "degistir" && (
            <div class="field">
              <label for="mevcut-parola">Mevcut parola</label>
              <input id="mevcut-parola" ref={first} type="password" autocomplete="current-password" value={current}
                onInput={(e) => setCurrent(e.currentTarget.value)} />
            </div>
          )}
          <div class="field">
            <label for="parola">Parola</label>
            <input id="parola" ref={mode === "degistir" ? undefined : first} type="password" autocomplete={mode === "ac" ? "current-password" : "new-password"} required
              value={password} onInput={(e) => setPassword(e.currentTarget.value)} />
          </div>
          {mode !== "ac" && (
            <div class="field">
              <label for="parola-tekrar">Parola (tekrar)</label>
              <input id="parola-tekrar" type="password" autocomplete="new-password" value={repeated}
                onInput={(e) => setRepeated(e.currentTarget.value)} />
            </div>
          )}
          <button id="guvenlik-dugme" type="submit">{buttonText}</button>
        </form>
      )}
      {mode === "acik" && (
        <button id="degistir-dugme" type="button" class="link"
          onClick={() => { setChanging(true); clear(); }}>
          Parolayı değiştir
        </button>
      )}
      <p id="guvenlik-ileti" class={`detail${message.kind ? ` message--${message.kind}` : ""}`} role="status"
        aria-live="polite">{message.text}</p>
    </section>
  );
}

export function loadSecurityState() {
  return get(endpoints.securityStatus());
}
