// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { render } from "preact";
import { act } from "preact/test-utils";
import { confirmLeave, hasUnsavedChanges } from "./lib/form.js";
import { StudentForm } from "./screens/Students.jsx";
import { get, post, put } from "./lib/api.js";

// The student form against a fake service: what the user sees after a
// refused save, a good save, and when leaving with unsaved changes.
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

const BLANK_STUDENT = { ogrenci_no: "1", ad: "A", soyad: "B", sinif: "9-A", veli_adi: "", veli_telefonu: "", dogum_tarihi: "" };

function type(label, value) {
  const input = [...root.querySelectorAll("label")].find((l) => l.textContent === label).control;
  input.value = value;
  input.dispatchEvent(new Event("input", { bubbles: true }));
}

// A save: the submit, the service's answer, then the effects it causes
// (focus moves in an effect).
async function submit() {
  await act(async () => {
    root.querySelector("form").dispatchEvent(new Event("submit", { bubbles: true, cancelable: true }));
  });
  await act(async () => {});
  await act(async () => {});
}

function answer(status, body) {
  return vi.fn(async () => ({ ok: status < 300, status, json: async () => body }));
}

describe("a form's save", () => {
  it("shows the service's message beside its field and keeps what was typed", async () => {
    const fetch = answer(400, { code: "gecersiz", message: "Girilen bilgilerde hata var.",
      fields: { ogrenci_no: "Bu numarada bir öğrenci zaten var." } });
    vi.stubGlobal("fetch", fetch);
    await act(async () => {
      render(<StudentForm save={(body) => post("/api/v1/ogrenciler/", body)} onSaved={() => {}} />, root);
    });
    await act(async () => {
      type("Öğrenci no", "101"); type("Ad", "Ayşe"); type("Soyad", "Yılmaz"); type("Sınıf", "9a");
    });
    expect(hasUnsavedChanges()).toBe(true);
    await submit();

    expect(JSON.parse(fetch.mock.calls[0][1].body)).toMatchObject({ ogrenci_no: "101", sinif: "9-A" });
    const number = root.querySelector("#alan-ogrenci_no");
    expect(number.value).toBe("101");
    expect(number.getAttribute("aria-invalid")).toBe("true");
    expect(document.getElementById(number.getAttribute("aria-describedby")).textContent)
      .toBe("Bu numarada bir öğrenci zaten var.");
    expect(root.querySelector("#alan-ad").value).toBe("Ayşe");
    expect(root.querySelector("[role=status]").textContent).toBe("Kaydedilemedi: işaretli alanları düzeltin.");
    expect(document.activeElement).toBe(number);
    expect(hasUnsavedChanges()).toBe(true);
  });

  it("checks before sending and sends nothing while a field is wrong", async () => {
    const fetch = answer(201, {});
    vi.stubGlobal("fetch", fetch);
    await act(async () => {
      render(<StudentForm save={(body) => post("/api/v1/ogrenciler/", body)} onSaved={() => {}} />, root);
    });
    await act(async () => { type("Öğrenci no", "101"); type("Sınıf", " "); });
    await submit();
    expect(fetch).not.toHaveBeenCalled();
    expect(root.querySelector("#alan-sinif-hata").textContent).toBe("Bu alan boş bırakılamaz.");
    expect(root.querySelector("#alan-ad-hata").textContent).toBe("Bu alan boş bırakılamaz.");
    // Ad, Soyad and Sınıf are wrong: the keyboard goes to the first of them on the page.
    expect(document.activeElement).toBe(root.querySelector("#alan-ad"));
  });

  it("a stale record's refusal is shown as the service wrote it", async () => {
    vi.stubGlobal("fetch", answer(409, { code: "surum_catismasi",
      message: "Bu kayıt siz düzenlerken başka bir yerde değiştirildi. Sayfayı yenileyip yeniden deneyin.", fields: {} }));
    const initial = { ogrenci_no: "5", ad: "Can", soyad: "Er", sinif: "10-B", veli_adi: "", veli_telefonu: "", dogum_tarihi: "" };
    await act(async () => {
      render(<StudentForm initial={initial} save={(body) => post("/api/v1/ogrenciler/1/", body)} onSaved={() => {}} />, root);
    });
    await act(async () => type("Ad", "Cem"));
    await submit();
    expect(root.querySelector("[role=status]").textContent)
      .toBe("Bu kayıt siz düzenlerken başka bir yerde değiştirildi. Sayfayı yenileyip yeniden deneyin.");
    expect(root.querySelector("#alan-ad").value).toBe("Cem");
    expect(document.activeElement).toBe(root.querySelector("[role=status]"));
  });

  it("after a good save nothing is unsaved and leaving asks nothing", async () => {
    vi.stubGlobal("fetch", answer(201, { id: 9 }));
    const saved = vi.fn();
    await act(async () => {
      render(<StudentForm save={(body) => post("/api/v1/ogrenciler/", body)} onSaved={saved} />, root);
    });
    await act(async () => { type("Öğrenci no", "7"); type("Ad", "Ali"); type("Soyad", "Kaya"); type("Sınıf", "12-F"); });
    const ask = vi.fn(() => false);
    expect(confirmLeave(ask)).toBe(false);
    expect(ask).toHaveBeenCalledWith("Kaydedilmemiş değişiklikler var. Sayfadan çıkılırsa kaybolacak. Yine de çıkılsın mı?");
    await submit();
    expect(saved).toHaveBeenCalledWith({ id: 9 });
    expect(document.activeElement.textContent).toBe("Öğrenci kaydedildi.");
    const never = vi.fn();
    expect(confirmLeave(never)).toBe(true);
    expect(never).not.toHaveBeenCalled();
  });
});

describe("the date field", () => {
  it("takes dd.mm.yyyy, sends the ISO date, and shows a stored date the Turkish way", async () => {
    const fetch = answer(201, { id: 3 });
    vi.stubGlobal("fetch", fetch);
    await act(async () => {
      render(<StudentForm save={(body) => post("/api/v1/ogrenciler/", body)} onSaved={() => {}} />, root);
    });
    await act(async () => {
      type("Öğrenci no", "8"); type("Ad", "Ece"); type("Soyad", "Su"); type("Sınıf", "9-B"); type("Doğum tarihi", "5.3.2011");
    });
    await submit();
    expect(JSON.parse(fetch.mock.calls[0][1].body).dogum_tarihi).toBe("2011-03-05");

    render(null, root);
    await act(async () => {
      render(<StudentForm initial={{ ...BLANK_STUDENT, dogum_tarihi: "2010-12-08" }} save={async () => ({})} onSaved={() => {}} />, root);
    });
    expect(root.querySelector("#alan-dogum_tarihi").value).toBe("08.12.2010");
  });

  it.each([["31.02.2011"], ["03/05"], ["5 Mart"]])("refuses %s beside the field and sends nothing", async (typed) => {
    const fetch = answer(201, {});
    vi.stubGlobal("fetch", fetch);
    await act(async () => {
      render(<StudentForm save={(body) => post("/api/v1/ogrenciler/", body)} onSaved={() => {}} />, root);
    });
    await act(async () => {
      type("Öğrenci no", "8"); type("Ad", "Ece"); type("Soyad", "Su"); type("Sınıf", "9-B"); type("Doğum tarihi", typed);
    });
    await submit();
    expect(fetch).not.toHaveBeenCalled();
    expect(root.querySelector("#alan-dogum_tarihi-hata").textContent).toBe("Geçerli bir tarih girin.");
  });

  it("picks a day from the calendar, moves by month, and Escape closes it back to the field", async () => {
    await act(async () => {
      render(<StudentForm initial={{ ...BLANK_STUDENT, dogum_tarihi: "2010-12-08" }} save={async () => ({})} onSaved={() => {}} />, root);
    });
    const open = () => [...root.querySelectorAll("button")].find((b) => b.textContent.startsWith("Takvim"));
    await act(async () => open().click());
    expect(root.querySelector(".calendar strong").textContent).toBe("Aralık 2010");
    expect(document.activeElement.getAttribute("aria-label")).toBe("08.12.2010");
    await act(async () => root.querySelector("[aria-label='Sonraki ay']").click());
    expect(root.querySelector(".calendar strong").textContent).toBe("Ocak 2011");
    await act(async () => root.querySelector("[aria-label='14.01.2011']").click());
    const field = root.querySelector("#alan-dogum_tarihi");
    expect(field.value).toBe("14.01.2011");
    expect(document.activeElement).toBe(field);
    expect(root.querySelector(".calendar")).toBeNull();

    await act(async () => open().click());
    await act(async () => {
      document.activeElement.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    });
    expect(root.querySelector(".calendar")).toBeNull();
    expect(document.activeElement).toBe(field);
  });

  it("offers to take a student out of the archive when the number is theirs", async () => {
    const archived = { id: 7, ogrenci_no: "101", ad: "Ayşe", soyad: "Yılmaz", sinif: "10-A", surum: 3, arsivde: true };
    const fetch = vi.fn(async (url) => url.endsWith("/arsivden-cikar/")
      ? { ok: true, status: 200, json: async () => ({ ...archived, arsivde: false, surum: 4 }) }
      : { ok: false, status: 409, json: async () => ({ code: "arsivdeki_ogrenci", fields: { ogrenci_no: "Bu numara arşivdeki bir öğrenciye ait." },
        message: "Bu numara arşivdeki bir öğrenciye ait.", arsivdeki_ogrenci: archived }) });
    vi.stubGlobal("fetch", fetch);
    const saved = vi.fn();
    await act(async () => {
      render(<StudentForm save={(body) => post("/api/v1/ogrenciler/", body)} onSaved={saved} />, root);
    });
    await act(async () => {
      type("Öğrenci no", "101"); type("Ad", "Ayşe"); type("Soyad", "Yılmaz"); type("Sınıf", "10-A");
    });
    await submit();
    expect(root.textContent).toContain("Ayşe Yılmaz (10-A, 101) arşivde.");
    const back = [...root.querySelectorAll("button")].find((b) => b.textContent.startsWith("Arşivden çıkar"));
    await act(async () => back.click());
    await act(async () => {});
    expect(fetch.mock.calls[1][0]).toBe("/api/v1/ogrenciler/7/arsivden-cikar/");
    expect(JSON.parse(fetch.mock.calls[1][1].body)).toEqual({ surum: 3 });
    expect(saved).toHaveBeenCalledWith(expect.objectContaining({ id: 7, arsivde: false }));
    expect(root.textContent).toContain("Ayşe Yılmaz arşivden çıkarıldı.");
  });

  it("after a stale save loads the current record beside what was typed and saves at its version", async () => {
    const stored = { ...BLANK_STUDENT, id: 5, ogrenci_no: "101", ad: "Ayşe", soyad: "Yılmaz", sinif: "9-A", surum: 2 };
    const now = { ...stored, sinif: "10-A", veli_telefonu: "0532 111 22 33", surum: 3 };
    const fetch = vi.fn(async (url, init) => {
      if (init.method === "GET") return { ok: true, status: 200, json: async () => now };
      const body = JSON.parse(init.body);
      return body.surum === 3
        ? { ok: true, status: 200, json: async () => ({ ...now, ...body, surum: 4 }) }
        : { ok: false, status: 409, json: async () => ({ code: "surum_catismasi", fields: {},
          message: "Bu kayıt siz düzenlerken başka bir yerde değiştirildi. Sayfayı yenileyip yeniden deneyin." }) };
    });
    vi.stubGlobal("fetch", fetch);
    const saved = vi.fn();
    await act(async () => {
      render(<StudentForm initial={stored} submitLabel="Değişiklikleri kaydet" onSaved={saved}
        save={(body) => put("/api/v1/ogrenciler/5/", { surum: stored.surum, ...body })}
        loadCurrent={() => get("/api/v1/ogrenciler/5/")} />, root);
    });
    await act(async () => { type("Ad", "Ayşegül"); });
    await submit();
    expect(root.textContent).toContain("Bu kayıt siz düzenlerken başka bir yerde değiştirildi.");
    const reload = [...root.querySelectorAll("button")].find((b) => b.textContent === "Güncel kaydı yükle");
    await act(async () => reload.click());
    await act(async () => {});
    const rows = [...root.querySelectorAll("table.compare tbody tr")].map((tr) => [...tr.children].map((c) => c.textContent));
    expect(rows).toContainEqual(["Ad", "Ayşe", "Ayşegül"]);
    expect(rows).toContainEqual(["Sınıf", "10-A", "9-A"]);
    expect(document.activeElement.textContent).toBe("Güncel kayıt yüklendi. Yazdıklarınız duruyor; karşılaştırıp yeniden kaydedin.");
    expect(root.querySelector("#alan-ad").value).toBe("Ayşegül");

    await submit();
    expect(JSON.parse(fetch.mock.calls.at(-1)[1].body)).toMatchObject({ ad: "Ayşegül", surum: 3 });
    expect(saved).toHaveBeenCalledWith(expect.objectContaining({ ad: "Ayşegül", surum: 4 }));
  });
});
