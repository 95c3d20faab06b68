// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { render } from "preact";
import { act } from "preact/test-utils";
import { useConfirm } from "./ui.jsx";

// The question before a step that cannot be undone, as a keyboard user
// meets it: where focus starts, where Tab goes, what Escape does, and that
// the step runs only on the confirming button.
let root;
beforeEach(() => {
  root = document.createElement("div");
  document.body.appendChild(root);
});
afterEach(() => {
  render(null, root);
  root.remove();
});

function Asking({ onConfirm }) {
  const question = useConfirm();
  return <div>
    <button type="button" id="ac" onClick={() => question.ask({
      title: "Onay kaydedilsin mi?", effect: "Vaka veliye bildirime geçer.", confirmLabel: "Onayı kaydet", onConfirm })}>
      Onayı kaydet</button>
    {question.dialog}
  </div>;
}

async function open(onConfirm) {
  await act(async () => render(<Asking onConfirm={onConfirm} />, root));
  const opener = root.querySelector("#ac");
  opener.focus();
  await act(async () => opener.click());
  return opener;
}

const dialog = () => root.querySelector("[role=alertdialog]");
const press = async (key, extra = {}) => {
  await act(async () => {
    document.activeElement.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...extra }));
  });
};

describe("the confirmation dialog", () => {
  it("names the effect, starts on the safe answer and keeps Tab inside", async () => {
    await open(vi.fn());
    expect(dialog().getAttribute("aria-modal")).toBe("true");
    expect(document.getElementById(dialog().getAttribute("aria-labelledby")).textContent).toBe("Onay kaydedilsin mi?");
    expect(document.getElementById(dialog().getAttribute("aria-describedby")).textContent).toBe("Vaka veliye bildirime geçer.");
    expect(document.activeElement.textContent).toBe("Vazgeç");
    await press("Tab");
    expect(document.activeElement.textContent).toBe("Onayı kaydet");
    await press("Tab", { shiftKey: true });
    expect(document.activeElement.textContent).toBe("Vazgeç");
    await press("Tab");
    await press("Tab");
    expect(document.activeElement.textContent).toBe("Vazgeç");
  });

  it.each([
    ["Escape", async () => press("Escape")],
    ["Vazgeç", async () => act(async () => [...dialog().querySelectorAll("button")].find((b) => b.textContent === "Vazgeç").click())]
  ])("closes on %s without taking the step, and focus goes back to the opener", async (_, close) => {
    const step = vi.fn();
    const opener = await open(step);
    await close();
    expect(dialog()).toBeNull();
    expect(step).not.toHaveBeenCalled();
    expect(document.activeElement).toBe(opener);
  });

  it("takes the step once on the confirming button and closes", async () => {
    const step = vi.fn();
    const opener = await open(step);
    await act(async () => [...dialog().querySelectorAll("button")].find((b) => b.textContent === "Onayı kaydet").click());
    expect(step).toHaveBeenCalledTimes(1);
    expect(dialog()).toBeNull();
    expect(document.activeElement).toBe(opener);
  });
});
