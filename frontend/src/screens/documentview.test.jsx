// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { render } from "preact";
import { act } from "preact/test-utils";
import { endpoints } from "../lib/endpoints.js";
import { DocumentView } from "./DocumentView.jsx";

// A document is made from what the service answers for the case, the school
// and, for the board's decision, its meeting; the behaviour's text comes
// filled in the case's incident, so the catalogue is not asked for.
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

const school = { ad: "Atatürk Anadolu Lisesi", il: "Ankara", ilce: "Çankaya", mudur: "Hülya Demir", kurul_uyeleri: [] };
const kase = {
  id: 4, surum: 5,
  ogrenci: { id: 1, ad: "Ayşe", soyad: "Yılmaz", sinif: "10-B", ogrenci_no: "512" },
  olay: { tarih: "2026-12-07", yer: "kantinde", aciklama: "Arkadaşına hakaret etti.", bildiren: "",
    davranis_kodu: "164-1-a", davranis_metni: "Arkadaşına sözle sataşmak" },
  karar: { tarih: "2026-12-14", ceza_kodu: "kinama", ceza_adi: "Kınama", toplanti_id: 9, gerekce: "Sabittir." }
};
const answers = {
  [endpoints.case(4)]: kase,
  [endpoints.school()]: school,
  [endpoints.meeting(9)]: { id: 9, tarih: "2026-12-14", katilanlar: ["Kemal Şahin"] },
  // The catalogue gives the articles a letter cites, the list the numbers it was given.
  [endpoints.catalogue()]: { davranislar: [{ kod: "164-1-a", madde: "164/1-a" }], cezalar: [{ kod: "kinama", madde: "163/1-a" }] },
  [endpoints.caseLetters(4)]: { yazilar: [] }
};

describe("a document's data", () => {
  it.each([
    ["olay_tutanagi", "Olaydaki davranış: Yönetmeliğin 164/1-a. maddesinde sayılan \"Arkadaşına sözle sataşmak\".", [endpoints.catalogue(), endpoints.school(), endpoints.case(4), endpoints.caseLetters(4)]],
    ["kurul_karari", "Kınama", [endpoints.catalogue(), endpoints.meeting(9), endpoints.school(), endpoints.case(4),
      endpoints.caseLetters(4)]]
  ])("%s is made from the service's answers alone", async (kind, shown, asked) => {
    const fetch = vi.fn(async (path) => (answers[path]
      ? { ok: true, status: 200, json: async () => answers[path] }
      : { ok: false, status: 404, json: async () => ({ code: "bulunamadi", message: "Bulunamadı." }) }));
    vi.stubGlobal("fetch", fetch);
    await act(async () => render(<DocumentView kind={kind} caseId={4} />, root));
    // The answers and the lazily loaded texts arrive over a few turns of the event loop.
    for (let turn = 0; turn < 100 && !root.querySelector("article"); turn++) {
      await act(() => new Promise((resolve) => setTimeout(resolve, 10)));
    }
    expect(root.querySelector("article").textContent).toContain(shown);
    expect(fetch.mock.calls.map(([path]) => path).sort()).toEqual([...asked].sort());
  });
});
