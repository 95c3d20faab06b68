// Form state shared by every screen: the typed values, the messages beside
// the fields, whether something is unsaved. A failed save keeps what was
// typed and shows the service's message of each field beside it.
import { useEffect, useRef, useState } from "preact/hooks";
import { ApiError } from "./api.js";

// Pure part, tested on its own: what a failure means for the form.
export function failureState(error) {
  if (error instanceof ApiError) {
    const fields = { ...error.fields };
    const message = Object.keys(fields).length && error.code === "gecersiz"
      ? "Kaydedilemedi: işaretli alanları düzeltin." : error.message;
    return { fields, message };
  }
  return { fields: {}, message: (error && error.message) || "İşlem yapılamadı." };
}

// The screens with unsaved changes; the router and the window ask before
// leaving any of them.
const dirtyForms = new Set();

export function hasUnsavedChanges() {
  return dirtyForms.size > 0;
}

export function confirmLeave(ask = (text) => window.confirm(text)) {
  if (!hasUnsavedChanges()) return true;
  const leave = ask("Kaydedilmemiş değişiklikler var. Sayfadan çıkılırsa kaybolacak. Yine de çıkılsın mı?");
  if (leave) dirtyForms.clear();
  return leave;
}

export function markDirty(token, dirty) {
  if (dirty) dirtyForms.add(token);
  else dirtyForms.delete(token);
}

if (typeof window !== "undefined") {
  window.addEventListener("beforeunload", (event) => {
    if (hasUnsavedChanges()) {
      event.preventDefault();
      event.returnValue = "";
    }
  });
}

// Focuses the first of the named fields, in the page's order, that is
// marked invalid; a field's name is its control's name attribute.
export function focusFirstInvalid(names, root = document) {
  const marked = names.flatMap((name) => [...root.querySelectorAll(`[name="${name}"][aria-invalid="true"]`)]);
  marked.sort((a, b) => (a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1));
  if (marked[0]) marked[0].focus();
  return marked[0] || null;
}

// A form's status line: its text, its kind ("ok", "error" or none), and a
// number that changes when the line is to take the keyboard (FormMessage
// focuses itself then). useForm keeps one; a panel whose request is not a
// form of fields (a button, a password, a file to import) uses it alone.
export function useMessage() {
  const [message, setMessage] = useState({ text: "", kind: "" });
  const said = useRef(0);
  const say = (text, kind = "", focus = false) => setMessage({ text, kind, focus: focus ? ++said.current : undefined });
  return { message, setMessage, say, clear: () => say("") };
}

export function useForm(initial, validate) {
  const [values, setValues] = useState(initial);
  const [errors, setErrors] = useState({});
  const { message, setMessage, say } = useMessage();
  const [dirty, setDirty] = useState(false);
  const [busy, setBusy] = useState(false);
  const token = useRef({});
  // Where the keyboard goes after a save: the first field in error once the
  // fields show their messages, else the form's message line (FormMessage
  // takes focus when `message.focus` changes).
  const [focusErrors, setFocusErrors] = useState(0);

  useEffect(() => {
    if (focusErrors) focusFirstInvalid(Object.keys(errors));
  }, [focusErrors]);

  useEffect(() => {
    markDirty(token.current, dirty);
    return () => markDirty(token.current, false);
  }, [dirty]);

  const set = (field, value) => {
    setValues((old) => ({ ...old, [field]: value }));
    setDirty(true);
  };
  const reset = (next) => {
    setValues(next);
    setErrors({});
    setDirty(false);
  };
  const submit = async (action, done) => {
    const found = validate ? validate(values) : {};
    if (Object.keys(found).length) {
      setErrors(found);
      say("Kaydedilemedi: işaretli alanları düzeltin.", "error", false);
      setFocusErrors((n) => n + 1);
      return false;
    }
    setBusy(true);
    try {
      const result = await action(values);
      setErrors({});
      setDirty(false);
      markDirty(token.current, false);
      say(done || "Kaydedildi.", "ok", true);
      return result ?? true;
    } catch (error) {
      const state = failureState(error);
      setErrors(state.fields);
      const onFields = Object.keys(state.fields).length > 0;
      say(state.message, "error", !onFields);
      if (onFields) setFocusErrors((n) => n + 1);
      return false;
    } finally {
      setBusy(false);
    }
  };
  return { values, set, setValues, errors, setErrors, message, setMessage, dirty, busy, submit, reset };
}
