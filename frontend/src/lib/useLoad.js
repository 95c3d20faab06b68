import { useCallback, useEffect, useState } from "preact/hooks";

// Loads data for a screen; reload() fetches again after a change.
export function useLoad(loader, deps) {
  const [state, setState] = useState({ data: null, error: null });
  const reload = useCallback(() => {
    return loader().then(
      (data) => setState({ data, error: null }),
      (error) => setState((old) => ({ data: old.data, error }))
    );
    // The caller names what the loader depends on, as with any hook.
  }, deps);
  useEffect(() => {
    reload();
  }, [reload]);
  return { ...state, reload };
}
