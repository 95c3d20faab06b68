// Small building blocks of every screen: a labelled field with its message,
// the status line of a form, stage names, the disk's banner.
import { useEffect, useRef, useState } from "preact/hooks";
import { get, onDiskState, post } from "./lib/api.js";
import { endpoints } from "./lib/endpoints.js";
import { MONTH_NAMES, formatDate, monthWeeks, parseDate, parseTypedDate, todayIso } from "./lib/dates.js";

export const STAGES = {
  savunma_istenecek: "Savunma istenecek",
  savunma_bekleniyor: "Savunma bekleniyor",
  karar_bekleniyor: "Kurul kararı bekleniyor",
  onay_bekleniyor: "Onay bekleniyor",
  bildirim_bekleniyor: "Veliye bildirim bekleniyor",
  itiraz_suresi: "İtiraz süresinde",
  itiraz_incelemede: "İtiraz incelemede",
  kesinlesti: "Kesinleşti",
  kapandi: "Kapandı (ceza yok)",
  geri_alindi: "Geri alındı"
};

// Asks before a step that cannot be undone, naming what it will do. A small
// modal dialog: focus starts on "Vazgeç" (the safe answer), Tab stays inside,
// Escape or "Vazgeç" closes it, and the keyboard goes back to the control
// that opened it.
export function ConfirmDialog({ title, effect, confirmLabel, onConfirm, onClose }) {
  const box = useRef(null);
  const opener = useRef(typeof document !== "undefined" ? document.activeElement : null);
  useEffect(() => {
    box.current?.querySelector("button.secondary")?.focus();
    return () => opener.current?.focus?.();
  }, []);
  const keys = (event) => {
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      onClose();
    } else if (event.key === "Tab") {
      const buttons = [...box.current.querySelectorAll("button")];
      const at = buttons.indexOf(document.activeElement);
      const next = (at + (event.shiftKey ? -1 : 1) + buttons.length) % buttons.length;
      event.preventDefault();
      buttons[next].focus();
    }
  };
  return (
    <div class="dialog-backdrop">
      <div class="dialog" role="alertdialog" aria-modal="true" aria-labelledby="onay-baslik" aria-describedby="onay-etki"
        ref={box} onKeyDown={keys}>
        <h2 id="onay-baslik">{title}</h2>
        <p id="onay-etki">{effect}</p>
        <div class="actions">
          <button type="button" onClick={() => { onClose(); onConfirm(); }}>{confirmLabel}</button>
          <button type="button" class="secondary" onClick={onClose}>Vazgeç</button>
        </div>
      </div>
    </div>
  );
}

// The dialog above as a hook: ask(options) opens it; the element to render
// is `dialog` (null while closed).
export function useConfirm() {
  const [asked, setAsked] = useState(null);
  const dialog = asked && <ConfirmDialog {...asked} onClose={() => setAsked(null)} />;
  return { ask: setAsked, dialog };
}

// Takes an archived student out of the archive; the number and the cases
// stay theirs. `onDone` gets the student as saved.
export function UnarchiveButton({ student, onDone, onError }) {
  const [busy, setBusy] = useState(false);
  const click = () => {
    setBusy(true);
    post(endpoints.studentUnarchive(student.id), { surum: student.surum }).then(
      (saved) => { setBusy(false); onDone(saved); },
      (error) => { setBusy(false); onError?.(error); }
    );
  };
  return <button type="button" class="secondary" onClick={click} disabled={busy}>
    Arşivden çıkar<span class="visually-hidden"> ({student.ad} {student.soyad})</span></button>;
}

export function Field({ form, name, label, type = "text", as = "input", id, children, hint, ...rest }) {
  const fieldId = id || `alan-${name}`;
  const error = form.errors[name];
  const described = [error ? `${fieldId}-hata` : "", hint ? `${fieldId}-ipucu` : ""].filter(Boolean).join(" ") || undefined;
  const common = {
    id: fieldId,
    name,
    value: form.values[name] ?? "",
    "aria-invalid": error ? "true" : undefined,
    "aria-describedby": described,
    onInput: (event) => form.set(name, event.currentTarget.value),
    ...rest
  };
  let control;
  if (as === "textarea") control = <textarea {...common} />;
  else if (as === "select") control = <select {...common} onChange={common.onInput}>{children}</select>;
  else control = <input type={type} {...common} />;
  return (
    <div class={`field${error ? " field--error" : ""}`}>
      <label for={fieldId}>{label}</label>
      {control}
      {hint && <small id={`${fieldId}-ipucu`} class="hint">{hint}</small>}
      {error && <p id={`${fieldId}-hata`} class="field-error">{error}</p>}
    </div>
  );
}

// A date typed as dd.mm.yyyy, with a calendar to pick it from. The form
// holds the ISO date once the text is a date, else the text as typed (which
// the form's check refuses); a date typed as "YYYY-MM-DD" is taken too and
// rewritten the Turkish way when the field is left. The browser's own date
// input is not used: it shows the system's order (mm/dd/yyyy without
// Turkish locale data).
export function DateField({ form, name, label, hint = "gg.aa.yyyy", max, required, id }) {
  // Two forms on one screen give their date fields ids of their own.
  const fieldId = id || `alan-${name}`;
  const value = form.values[name] ?? "";
  const [text, setText] = useState(formatDate(value));
  const [open, setOpen] = useState(false);
  const input = useRef(null);
  useEffect(() => {
    if ((parseDate(text) || text.trim()) !== value) setText(formatDate(value));
  }, [value]);
  const type = (next) => {
    setText(next);
    form.set(name, parseDate(next) || next.trim());
  };
  const pick = (iso) => {
    setText(formatDate(iso));
    form.set(name, iso);
    setOpen(false);
    input.current?.focus();
  };
  const error = form.errors[name];
  const described = [error ? `${fieldId}-hata` : "", `${fieldId}-ipucu`].filter(Boolean).join(" ");
  return (
    <div class={`field${error ? " field--error" : ""}`}>
      <label for={fieldId}>{label}</label>
      <div class="date-input">
        <input id={fieldId} name={name} ref={input} value={text} inputMode="numeric" autoComplete="off"
          aria-invalid={error ? "true" : undefined} aria-describedby={described} aria-required={required ? "true" : undefined}
          onInput={(e) => type(e.currentTarget.value)}
          onBlur={() => { if (parseDate(text)) setText(formatDate(parseDate(text))); }} />
        <button type="button" class="secondary" aria-expanded={open} onClick={() => setOpen(!open)}>
          Takvim<span class="visually-hidden"> ({label})</span></button>
      </div>
      <small id={`${fieldId}-ipucu`} class="hint">{hint}</small>
      {open && <Calendar selected={parseTypedDate(text)} max={max} label={label} onPick={pick}
        onClose={() => { setOpen(false); input.current?.focus(); }} />}
      {error && <p id={`${fieldId}-hata`} class="field-error">{error}</p>}
    </div>
  );
}

function Calendar({ selected, max, label, onPick, onClose }) {
  const start = selected || todayIso();
  const [shown, setShown] = useState({ year: Number(start.slice(0, 4)), month: Number(start.slice(5, 7)) });
  const box = useRef(null);
  useEffect(() => {
    (box.current?.querySelector("[aria-current=date]") || box.current?.querySelector("button"))?.focus();
  }, []);
  const move = (step) => {
    const index = shown.year * 12 + shown.month - 1 + step;
    setShown({ year: Math.floor(index / 12), month: (index % 12) + 1 });
  };
  const title = `${MONTH_NAMES[shown.month - 1]} ${shown.year}`;
  return (
    <div class="calendar" role="group" aria-label={`${label}: takvim`} ref={box}
      onKeyDown={(e) => { if (e.key === "Escape") { e.preventDefault(); onClose(); } }}>
      <div class="calendar-head">
        <button type="button" class="secondary" onClick={() => move(-1)} aria-label="Önceki ay">‹</button>
        <strong aria-live="polite">{title}</strong>
        <button type="button" class="secondary" onClick={() => move(1)} aria-label="Sonraki ay">›</button>
      </div>
      <table>
        <thead><tr>{["Pt", "Sa", "Ça", "Pe", "Cu", "Ct", "Pz"].map((d) => <th scope="col" key={d}>{d}</th>)}</tr></thead>
        <tbody>
          {monthWeeks(shown.year, shown.month).map((week, i) => (
            <tr key={i}>{week.map((iso, j) => <td key={j}>{iso && (
              <button type="button" aria-current={iso === (selected || start) ? "date" : undefined}
                aria-label={formatDate(iso)} disabled={max && iso > max} onClick={() => onPick(iso)}>
                {Number(iso.slice(8))}</button>)}</td>)}</tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

// The status line of a form; it takes focus when a save asks it to, so a
// keyboard user lands on what happened.
export function FormMessage({ message }) {
  const line = useRef(null);
  useEffect(() => { if (message.focus) line.current?.focus(); }, [message.focus]);
  return (
    <p ref={line} tabIndex={-1} class={`form-message${message.kind ? ` message--${message.kind}` : ""}`} role="status" aria-live="polite">
      {message.text}
    </p>
  );
}

// A panel or form that opens moves the keyboard into it: the first control
// that takes input (or any control) of the element the returned ref marks.
export function useFocusOnOpen(open = true) {
  const box = useRef(null);
  useEffect(() => {
    const root = box.current;
    if (!open || !root) return;
    (root.querySelector("input:not([type=hidden]), select, textarea") || root.querySelector("button, a[href]"))?.focus();
  }, [open]);
  return box;
}

export function StudentName({ student }) {
  if (!student) return null;
  return <a href={`#/ogrenci/${student.id}`}>{student.ad} {student.soyad}</a>;
}

export function DateText({ value }) {
  return <time dateTime={value}>{formatDate(value)}</time>;
}

export function Loading({ error }) {
  if (error) return <p class="message--error" role="alert">{error.message}</p>;
  return <p role="status">Yükleniyor…</p>;
}

// The service's word on the disk under the data, shown above every screen
// until a write goes through or a check finds the disk sound again.
export function DiskBanner() {
  const [state, setState] = useState(null);
  const [checking, setChecking] = useState(false);
  useEffect(() => onDiskState(setState), []);
  if (!state) return null;
  const check = async () => {
    setChecking(true);
    try {
      await get(endpoints.overview());
    } catch {
      // The banner stays; the answer, if it was the disk's, is shown already.
    } finally {
      setChecking(false);
    }
  };
  return (
    <div class="disk-banner" role="alert">
      <p>{state.message}</p>
      <button type="button" onClick={check} disabled={checking}>Yeniden denetle</button>
    </div>
  );
}
