// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { render } from "preact";
import { act } from "preact/test-utils";
import { Security } from "./Security.jsx";

// The password screen against a fake service: its status line after a
// mismatch, a refusal and a success, and that it starts empty again.
let root;
beforeEach(() => {
  root = document.createElement("div");
  document.body.appendChild(root);
});
afterEach(() => {
  render(null, root);
  root.remove();
  vi.unstubAllGlobals();
});

// Answers the setup check itself and every other request with `status, body`.
function service(status, body) {
  return vi.fn(async (path) => path.includes("/setup/")
    ? { ok: true, status: 200, json: async () => ({ setup_complete: true }) }
    : { ok: status < 300, status, json: async () => body });
}

async function show(state, onState = () => {}) {
  await act(async () => render(<Security state={state} onState={onState} />, root));
  await act(async () => {});
}

async function type(id, value) {
  await act(async () => {
    const input = root.querySelector(`#${id}`);
    input.value = value;
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

async function send() {
  await act(async () => {
    root.querySelector("form").dispatchEvent(new Event("submit", { bubbles: true, cancelable: true }));
  });
  await act(async () => {});
}

const line = () => root.querySelector("#guvenlik-ileti");
const sent = (fetch) => fetch.mock.calls.filter(([path]) => !path.includes("/setup/"));

describe("the password screen's status line", () => {
  it("refuses a repetition that differs and sends nothing", async () => {
    const fetch = service(200, {});
    vi.stubGlobal("fetch", fetch);
    await show({ parola_kurulu: false, acik: false });
    await type("parola", "uzun-bir-parola-9");
    await type("parola-tekrar", "uzun-bir-parola-8");
    await send();
    expect(sent(fetch)).toEqual([]);
    expect(line().textContent).toBe("Parola ile tekrarı aynı değil.");
    expect(line().className).toContain("message--error");
    expect(document.activeElement).toBe(root.querySelector("#parola"));
  });

  it.each([
    [423, { code: "yanlis_parola", message: "Parola yanlış." }, "Parola yanlış.", "message--error", false],
    [200, { parola_kurulu: true, acik: true }, "Veriler açıldı.", "message--ok", true]
  ])("after an unlock answered %i shows what happened and clears the password", async (status, body, text, kind, told) => {
    vi.stubGlobal("fetch", service(status, body));
    const onState = vi.fn();
    await show({ parola_kurulu: true, acik: false }, onState);
    await type("parola", "bir-parola");
    await send();
    expect(line().textContent).toBe(text);
    expect(line().className).toContain(kind);
    expect(root.querySelector("#parola").value).toBe("");
    expect(onState.mock.calls.length > 0).toBe(told);
  });

  it("starts empty when a change of password is begun", async () => {
    vi.stubGlobal("fetch", service(200, { parola_kurulu: true, acik: true }));
    await show({ parola_kurulu: true, acik: false });
    await type("parola", "bir-parola");
    await send();
    expect(line().textContent).toBe("Veriler açıldı.");
    await show({ parola_kurulu: true, acik: true });
    await act(async () => root.querySelector("#degistir-dugme").click());
    expect(line().textContent).toBe("");
    expect(line().className).not.toContain("message--");
  });
});
