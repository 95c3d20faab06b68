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

export function useForm(initial, validate) {
  const [values, setValues] = useState(initial);
  const [errors, setErrors] = useState({});
  const [message, setMessage] = useState({ text: "", kind: "" });
  const [dirty, setDirty] = useState(false);
  const [busy, setBusy] = useState(false);
  const token = useRef({});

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
      setMessage({ text: "Kaydedilemedi: işaretli alanları düzeltin.", kind: "error" });
      return false;
    }
    setBusy(true);
    try {
      const result = await action(values);
      setErrors({});
      setDirty(false);
      markDirty(token.current, false);
      setMessage({ text: done || "Kaydedildi.", kind: "ok" });
      return result ?? true;
    } catch (error) {
      const state = failureState(error);
      setErrors(state.fields);
      setMessage({ text: state.message, kind: "error" });
      return false;
    } finally {
      setBusy(false);
    }
  };
  return { values, set, setValues, errors, setErrors, message, setMessage, dirty, busy, submit, reset };
}
