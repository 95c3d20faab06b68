// Whole flows of the page in Chromium against the real launcher: its
// server, its session guard, its database. Each flow ends with a check
// through the API. Run by ctest (frontend_flows):
//   ORLAVEX_EXE=<build>/orlavex node e2e/flows.mjs
// Every screen state a flow reaches is checked with axe-core (as a flow
// leaves a screen, at each screenshot, at each focus check, at each
// confirmation dialog and at the end of each flow); any violation fails.
// OX_SCREENSHOT_DIR=<folder> keeps the 1024x700 screenshots of the main
// screens there (docs/screenshots is refreshed that way).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createRequire } from "node:module";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";
import { launch, startXvfb } from "./launcher.mjs";

const exe = process.env.ORLAVEX_EXE;
const browserPath = process.env.OX_CHROMIUM || "/usr/bin/chromium";
// OX_FLOWS_URL=<address with ?t=> runs the flows against a server that is
// already running, for work on the page; a "relaunch" then only reloads.
const attached = process.env.OX_FLOWS_URL;
const start = attached
  ? async () => ({ url: attached, origin: new URL(attached).origin, close: async () => {}, kill() {} })
  : (options) => launch(options);
if (!attached && (!exe || !fs.existsSync(exe))) {
  console.error("ORLAVEX_EXE: başlatıcı bulunamadı");
  process.exit(2);
}
if (!attached && process.env.OX_WINDOW_PLUGIN && !fs.existsSync(process.env.OX_WINDOW_PLUGIN)) {
  console.log(`pencere eklentisi derlenmemiş (${process.env.OX_WINDOW_PLUGIN}); akışlar atlandı`);
  process.exit(77);
}
const work = fs.mkdtempSync(path.join(os.tmpdir(), "ox-akis-"));
const dataDir = path.join(work, "veri");
const shots = process.env.OX_SCREENSHOT_DIR || path.join(work, "ekran");
fs.mkdirSync(shots, { recursive: true });

const PASSWORD = "Kırmızı-Elma-2026";
const today = new Date();
const iso = (d) => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
const TODAY = iso(today);
// Deadlines are counted here from the real date, so the flows pass on any
// day of the year: the national days off and half days are the ones the
// server lists beside the school's own (the flows set none of those), and
// the rule is written out again: weekends and days off are skipped, a half
// day is counted, but a deadline that falls on one moves to the next full
// working day.
const national = { off: new Set(), half: new Set() };
const working = (d) => d.getDay() !== 0 && d.getDay() !== 6 && !national.off.has(iso(d));
const tr = (isoDate) => isoDate.split("-").reverse().join(".");
// Waits until the focused element has the given id or text: focus moves in
// an effect after the screen has drawn the change.
async function focusOn(page, { id, text }, why = "") {
  try {
    await page.waitForFunction(({ id, text }) => {
      const e = document.activeElement;
      return (id === undefined || e?.id === id) && (text === undefined || (e?.textContent || "").trim() === text);
    }, { id, text }, { timeout: 5000 });
  } catch {
    const now = await page.evaluate(() => `${document.activeElement?.tagName}#${document.activeElement?.id} ${document.activeElement?.textContent}`);
    assert.fail(`odak ${id || text} üzerinde değil (${now}) ${why}`);
  }
  await axe(page, `odak ${id || text}`);
}
function businessDaysAfter(start, n) {
  const d = new Date(start);
  while (n > 0) {
    d.setDate(d.getDate() + 1);
    if (working(d)) n -= 1;
  }
  while (national.half.has(iso(d))) {
    do d.setDate(d.getDate() + 1); while (!working(d));
  }
  return iso(d);
}
// Working days after `start` up to and including the ISO day `due`.
function businessDaysLeft(start, due) {
  const d = new Date(start);
  let left = 0;
  for (d.setDate(d.getDate() + 1); iso(d) <= due; d.setDate(d.getDate() + 1)) if (working(d)) left += 1;
  return left;
}

// Text as Excel on a Turkish Windows saves it: one byte a letter.
function windows1254(text) {
  const turkish = { "Ğ": 0xd0, "İ": 0xdd, "Ş": 0xde, "ğ": 0xf0, "ı": 0xfd, "ş": 0xfe };
  return Buffer.from([...text].map((c) => {
    if (turkish[c]) return turkish[c];
    const code = c.charCodeAt(0);
    if (code > 0xff) throw new Error(`Windows-1254'te yok: ${c}`);
    return code;  // the rest of the Turkish letters sit where Latin-1 has them
  }));
}

// The accessibility check, loaded into the page when it lacks it (a new
// page or a reload).
const axeSource = fs.readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");
let axeChecks = 0;
async function axe(page, where) {
  if (page.isClosed()) return;
  if (!(await page.evaluate(() => typeof window.axe === "object"))) await page.evaluate(axeSource);
  const violations = await page.evaluate(async () => (await window.axe.run(document)).violations.map((v) =>
    `${v.id} (${v.impact}): ${v.help}\n    ${v.nodes.slice(0, 3).map((n) => n.target.join(" ")).join("\n    ")}`));
  axeChecks += 1;
  assert.deepEqual(violations, [], `erişilebilirlik ihlali (${where || step}, ${page.url().split("#")[1] || "/"}):\n  ${violations.join("\n  ")}`);
}

let step = "";
const flows = [];
const flow = (name, body) => flows.push({ name, body });

async function api(page, method, url, body) {
  return page.evaluate(async ({ method, url, body }) => {
    const response = await fetch(url, { method, headers: body ? { "Content-Type": "application/json" } : {},
      body: body ? JSON.stringify(body) : undefined, credentials: "same-origin" });
    return { status: response.status, body: await response.json() };
  }, { method, url, body });
}

async function shot(page, name) {
  await axe(page, `ekran ${name}`);
  // The flows' folders are temporary; a screenshot for the README hides them.
  await page.screenshot({ path: path.join(shots, `${name}.png`), mask: [page.getByText(work)], maskColor: "#dfe3e8" });
}

async function go(page, hash) {
  await axe(page, "ekrandan çıkarken");
  await page.evaluate((h) => { window.location.hash = h; }, hash);
}

// A confirmation dialog: it names the effect, Escape closes it and gives
// the keyboard back to the button that opened it, with nothing done; the
// second time it is confirmed.
async function confirmStep(page, button, { title, effect, confirm, check }) {
  const opener = page.getByRole("button", { name: button, exact: true });
  await opener.click();
  const dialog = page.getByRole("alertdialog", { name: title });
  await dialog.getByText(effect).waitFor();
  await focusOn(page, { text: "Vazgeç" }, "açılan onay sorusu");
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached" });
  assert.equal(await opener.evaluate((e) => e === document.activeElement), true, "Escape'ten sonra odak düğmeye dönmedi");
  if (check) await check();
  await opener.click();
  await dialog.getByRole("button", { name: confirm || button, exact: true }).click();
  await dialog.waitFor({ state: "detached" });
}

const state = {};

flow("parolayı kur, yeniden aç, kilidi aç", async ({ browser, display }) => {
  let launcher = await start({ exe, dataDir, display, work });

  state.launcher = launcher;
  let page = await browser.newPage({ viewport: { width: 1024, height: 700 }, locale: "tr-TR", timezoneId: Intl.DateTimeFormat().resolvedOptions().timeZone });
  await page.goto(launcher.url);
  await page.getByText("Parola kurulmamış. Şifreli yedekler parola kurulunca alınmaya başlar.").waitFor();
  // The cookie has answered: the token has left the page's address.
  assert.equal(new URL(page.url()).search, "");
  await page.getByLabel("Parola", { exact: true }).fill(PASSWORD);
  await page.getByLabel("Parola (tekrar)").fill(PASSWORD);
  await shot(page, "parola");
  await page.getByLabel("Parola (tekrar)").press("Enter");
  await page.getByRole("navigation", { name: "Ana menü" }).waitFor();
  await page.close();
  await launcher.close();

  launcher = await start({ exe, dataDir, display, work });
  state.launcher = launcher;
  page = await browser.newPage({ viewport: { width: 1024, height: 700 }, locale: "tr-TR", timezoneId: Intl.DateTimeFormat().resolvedOptions().timeZone });
  await page.goto(launcher.url);
  await page.getByText("Verileri açmak için uygulama parolasını girin.").waitFor();
  assert.equal(await page.getByLabel("Parola (tekrar)").count(), 0);
  // The lock screen waits with the cursor in the password field, and after
  // set-up no longer says that set-up is still to be done.
  await focusOn(page, { id: "parola" });
  await page.locator("#durum").waitFor();
  assert.equal(await page.getByText("İlk kurulum henüz yapılmamış.").count(), 0);
  await page.getByLabel("Parola", { exact: true }).fill("yanlış parola");
  await page.getByRole("button", { name: "Kilidi aç" }).click();
  await page.locator("#guvenlik-ileti.message--error").waitFor();
  await page.getByLabel("Parola", { exact: true }).fill(PASSWORD);
  await page.getByRole("button", { name: "Kilidi aç" }).click();
  await page.getByRole("navigation", { name: "Ana menü" }).waitFor();
  const status = await api(page, "GET", "/api/v1/guvenlik/durum/");
  assert.equal(status.body.parola_kurulu, true);
  assert.equal(status.body.acik, true);
  state.page = page;
  // The records screens need the records API; a build without it has only
  // the password flow to run.
  const catalogue = await api(page, "GET", "/api/v1/katalog/");
  if (catalogue.status === 404) state.noRecords = true;
});

flow("okul ayarları", async () => {
  const page = state.page;
  await go(page, "#/okul");
  await page.getByLabel("Okulun adı").fill("Gökçeada Şehit Öğretmen Anadolu Lisesi");
  await page.getByLabel("Eğitim yılı").fill("2026");
  await page.getByRole("button", { name: "Kaydet" }).click();
  // The year's form is the service's rule: its message comes back beside the field.
  await page.getByText("Eğitim yılı 2026-2027 biçiminde olmalı.").waitFor();
  await focusOn(page, { id: "alan-egitim_yili" }, "reddedilen kayıttan sonra");
  assert.equal(await page.getByLabel("Okulun adı").inputValue(), "Gökçeada Şehit Öğretmen Anadolu Lisesi");
  const year = today.getMonth() >= 8 ? today.getFullYear() : today.getFullYear() - 1;
  state.year = `${year}-${year + 1}`;
  await page.getByLabel("Eğitim yılı").fill(state.year);
  await page.getByLabel("Okul müdürü").fill("Hülya Çınar");
  await page.getByLabel("İl", { exact: true }).fill("Çanakkale");
  await page.getByLabel("İlçe").fill("Gökçeada");
  await page.getByLabel("Kurum kodu (yazı sayıları için)").fill("758421");
  for (const [name, role] of [["Ömer Güneş", "baskan"], ["Şule Işıklı", "ogretmen"], ["Ayla Kurt", "veli"]]) {
    await page.getByRole("button", { name: "Satır ekle" }).first().click();
    await page.getByLabel(/^Ad soyad \d+$/).last().fill(name);
    await page.getByLabel(/^Görevi \d+$/).last().selectOption(role);
  }
  await shot(page, "okul");
  await page.getByRole("button", { name: "Kaydet" }).click();
  await page.getByText("Okul bilgileri kaydedildi.").waitFor();
  await focusOn(page, { text: "Okul bilgileri kaydedildi." });
  const school = await api(page, "GET", "/api/v1/okul/");
  assert.equal(school.body.ad, "Gökçeada Şehit Öğretmen Anadolu Lisesi");
  assert.equal(school.body.kurum_kodu, "758421");
  assert.deepEqual(school.body.kurul_uyeleri, [{ ad: "Ömer Güneş", gorev: "baskan" }, { ad: "Şule Işıklı", gorev: "ogretmen" },
    { ad: "Ayla Kurt", gorev: "veli" }]);
  assert.deepEqual(school.body.tatiller, []);
  for (const day of school.body.ulusal_tatiller) (day.yarim_gun ? national.half : national.off).add(day.tarih);
  assert.ok(national.off.has(`${today.getFullYear()}-10-29`) && national.half.has(`${today.getFullYear()}-10-28`));
});

flow("bir sınıfı dosyadan aktar", async () => {
  const page = state.page;
  await go(page, "#/ogrenciler");
  await page.getByRole("button", { name: "Dosyadan aktar" }).click();
  await focusOn(page, { id: "aktar-dosya" }, "açılan form");
  // As Excel saves a list on a Turkish Windows: Windows-1254, semicolons,
  // headers in capitals. The first try has a student missing a surname and
  // a number taken twice; the service's dry run names both rows.
  const file = (text) => ({ name: "9-A.csv", mimeType: "text/csv", buffer: windows1254(text) });
  const header = "OKUL NO;ADI;SOYADI;SINIFI;VELİ ADI SOYADI;VELİ TELEFONU;DOĞUM TARİHİ\r\n";
  await page.getByLabel("CSV ya da Excel (XLSX) dosyası").setInputFiles(file(header +
    "101;Ayşe;Yılmaz;9a;Fatma Yılmaz;0532 111 22 33;05.03.2011\r\n102;İsmail;;9-A;;;\r\n101;Şule;Öztürk;9-A;;;\r\n"));
  await page.getByText("3 satır okundu. Sütunları denetleyin.").waitFor();
  const rowErrors = page.getByRole("list", { name: "Satır hataları" });
  await rowErrors.getByText("3. satır, Soyad:").waitFor();
  await rowErrors.getByText("4. satır, Öğrenci no:").waitFor();
  assert.equal(await page.getByRole("button", { name: "3 öğrenciyi aktar" }).isDisabled(), true);
  assert.equal((await api(page, "GET", "/api/v1/ogrenciler/")).body.ogrenciler.length, 0);

  await page.getByLabel("CSV ya da Excel (XLSX) dosyası").setInputFiles(file(header +
    "101;Ayşe;Yılmaz;9a;Fatma Yılmaz;0532 111 22 33;05.03.2011\r\n102;İsmail;Işık;9-A;Gül Işık;0533 222 33 44;\r\n103;Çağla;Öztürk;9-A;;;\r\n"));
  await page.getByRole("cell", { name: "Çağla" }).waitFor();
  assert.equal(await page.getByLabel("Sınıf (gerekli)").inputValue(), "3");
  assert.equal(await page.getByLabel("Doğum tarihi", { exact: true }).inputValue(), "6");
  await page.getByRole("button", { name: "3 öğrenciyi aktar" }).and(page.locator(":enabled")).waitFor();
  await shot(page, "aktarma");
  await page.getByRole("button", { name: "3 öğrenciyi aktar" }).click();
  await page.getByText("3 öğrenci eklendi.").waitFor();
  await page.getByLabel("Ara (ad, soyad ya da numara)").fill("ISIK");
  await page.getByRole("link", { name: "İsmail Işık" }).waitFor();
  await page.getByLabel("Ara (ad, soyad ya da numara)").fill("");
  await shot(page, "ogrenciler");
  const list = await api(page, "GET", "/api/v1/ogrenciler/?sinif=9-A");
  assert.deepEqual(list.body.ogrenciler.map((s) => `${s.ogrenci_no} ${s.ad} ${s.soyad}`), ["101 Ayşe Yılmaz", "102 İsmail Işık", "103 Çağla Öztürk"]);
  assert.equal(list.body.ogrenciler[0].dogum_tarihi, "2011-03-05");
  state.students = Object.fromEntries(list.body.ogrenciler.map((s) => [s.ogrenci_no, s]));
});

flow("iki öğrenci için olay kaydet", async () => {
  const page = state.page;
  await go(page, "#/olay");
  // The date field shows and takes dd.mm.yyyy whatever the browser's language.
  const dateField = page.getByLabel("Olay tarihi");
  assert.equal(await dateField.inputValue(), tr(TODAY));
  const twoDaysAgo = new Date(today);
  twoDaysAgo.setDate(today.getDate() - 2);
  await dateField.fill(tr(iso(twoDaysAgo)));
  await page.getByLabel("Yer").fill("Kantin önü");
  await page.getByLabel("Bildiren").fill("Nöbetçi öğretmen Cem Şahin");
  await page.getByLabel("Olayın anlatımı").fill("Teneffüste iki öğrenci arasında itişme çıktı; bir öğrenci diğerine hakaret etti.");
  for (const [search, who] of [["Yılmaz", "Ayşe Yılmaz"], ["102", "İsmail Işık"], ["Çağla", "Çağla Öztürk"]]) {
    await page.getByLabel("Öğrenci ara (ad ya da numara)").fill(search);
    await page.getByRole("button", { name: new RegExp(`^Ekle: ${who}`) }).click();
    await focusOn(page, { id: "olay-ogrenci-ara" }, "eklemeden sonra");
  }
  // Removing the last chosen student leaves the keyboard on the "Çıkar" before it.
  await page.getByRole("button", { name: "Çıkar Çağla Öztürk" }).click();
  await focusOn(page, { text: "Çıkar İsmail Işık" });
  const behaviour = page.getByLabel("Davranış (katalogdan)");
  const firstCode = await behaviour.locator("option").nth(1).getAttribute("value");
  await behaviour.selectOption(firstCode);
  await page.getByLabel("Tanıklar").fill("Deniz Ak\nEce Öz");
  await shot(page, "olay");
  const created = page.waitForResponse((r) => r.url().endsWith("/api/v1/olaylar/") && r.request().method() === "POST");
  await page.getByRole("button", { name: "Olayı kaydet" }).click();
  await page.getByText("Olay kaydedildi; her öğrenci için bir vaka açıldı.").waitFor();
  const incident = await (await created).json();
  const numberOf = Object.fromEntries(Object.values(state.students).map((s) => [s.id, s.ogrenci_no]));
  state.caseOf = Object.fromEntries(incident.vakalar.map((v) => [numberOf[v.ogrenci_id], v.id]));
  assert.deepEqual(Object.keys(state.caseOf).sort(), ["101", "102"]);
  for (const id of Object.values(state.caseOf)) {
    const kase = await api(page, "GET", `/api/v1/vakalar/${id}/`);
    assert.equal(kase.body.asama, "savunma_istenecek");
    assert.deepEqual(kase.body.olay.tanikler, ["Deniz Ak", "Ece Öz"]);
    assert.equal(kase.body.olay.tarih, iso(twoDaysAgo));
  }
});

flow("savunma iste ve kaydet", async () => {
  const page = state.page;
  for (const no of ["101", "102"]) {
    await go(page, `#/vaka/${state.caseOf[no]}`);
    await page.getByRole("button", { name: "Savunma iste" }).click();
    await page.getByText("Aşama: Savunma bekleniyor").waitFor();
    // A saved step hands the keyboard to the next step's form.
    await focusOn(page, { id: "alan-tarih" }, "kaydedilen adımdan sonra");
    assert.equal(await page.evaluate(() => document.activeElement.closest("form").getAttribute("aria-label")), "Savunmayı kaydet");
    await page.getByLabel("Savunmanın metni").fill("Olayı ben başlatmadım; arkadaşım beni itti, özür dilerim.");
    await page.getByRole("button", { name: "Savunmayı kaydet" }).click();
    await page.getByText("Aşama: Kurul kararı bekleniyor").waitFor();
    await focusOn(page, { text: "Savunma kaydedildi." });
    const kase = await api(page, "GET", `/api/v1/vakalar/${state.caseOf[no]}/`);
    assert.equal(kase.body.asama, "karar_bekleniyor");
    assert.equal(kase.body.savunma_istemi.son_tarih, businessDaysAfter(today, 3));
  }
});

flow("kurul: birine kınama, diğerine ceza yok", async () => {
  const page = state.page;
  await go(page, "#/kurul");
  const a = state.caseOf["101"], b = state.caseOf["102"];
  await page.locator(`#alan-ceza_${a}`).selectOption("kinama");
  await page.locator(`#alan-gerekce_${a}`).fill("Arkadaşına hakaret ettiği tanık ifadeleriyle sabittir.");
  // A majority decision: one of the three members who attended dissents.
  const decisionOfA = page.locator(".decision", { has: page.locator(`#alan-ceza_${a}`) });
  await decisionOfA.getByText("Karşı oylar", { exact: false }).click();
  await decisionOfA.getByLabel("Karşı oy gerekçesi: Şule Işıklı").fill("Öğrencinin ilk olayıdır; sözlü uyarı yeterdi.");
  await page.locator(`#alan-ceza_${b}`).selectOption("yok");
  await page.locator(`#alan-gerekce_${b}`).fill("Olayda kusuru görülmemiştir.");
  await shot(page, "kurul");
  await page.getByRole("button", { name: "Kararları kaydet" }).click();
  await page.getByText("Kurul toplantısı ve kararlar kaydedildi.").waitFor();
  const [ka, kb] = [await api(page, "GET", `/api/v1/vakalar/${a}/`), await api(page, "GET", `/api/v1/vakalar/${b}/`)];
  assert.equal(ka.body.karar.ceza_kodu, "kinama");
  assert.equal(ka.body.karar.oy, "oy_coklugu");
  assert.deepEqual(ka.body.karar.karsi_oylar, [{ uye: "Şule Işıklı", gerekce: "Öğrencinin ilk olayıdır; sözlü uyarı yeterdi." }]);
  assert.equal(kb.body.karar.oy, "oy_birligi");
  assert.equal(ka.body.asama, "onay_bekleniyor");
  assert.equal(kb.body.karar.ceza_kodu, null);
  assert.equal(kb.body.asama, "kapandi");
});

flow("onay, veliye bildirim ve itiraz süresi", async () => {
  const page = state.page;
  const a = state.caseOf["101"];
  await go(page, `#/vaka/${a}`);
  await confirmStep(page, "Onayı kaydet", {
    title: "Onay kaydedilsin mi?",
    effect: "Kurul kararı onaylanmış sayılır ve vaka veliye bildirime geçer. Onaydan sonra karar ancak düzeltmeyle değiştirilebilir.",
    check: async () => assert.equal((await api(page, "GET", `/api/v1/vakalar/${a}/`)).body.asama, "onay_bekleniyor")
  });
  await page.getByText("Aşama: Veliye bildirim bekleniyor").waitFor();
  await page.getByRole("button", { name: "Bildirimi kaydet" }).click();
  await page.getByText("Aşama: İtiraz süresinde").waitFor();
  const due = businessDaysAfter(today, 5);
  const left = businessDaysLeft(today, due);
  await page.locator("#itiraz-kalan", { hasText: `${left} iş günü kaldı` }).waitFor();
  await shot(page, "vaka");
  const kase = await api(page, "GET", `/api/v1/vakalar/${a}/`);
  assert.equal(kase.body.bildirim.itiraz_son_gun, due);
  assert.equal(kase.body.bildirim.kalan_is_gunu, left);
});

// Each letter as its PDF reads: the letterhead of a district school, the
// number the server gave (the same on a reprint), Konu, the legal basis and
// the letter's own sentences.
const LETTERS = [
  ["kurul_karari", "OKUL ÖĞRENCİ ÖDÜL VE DİSİPLİN KURULU KARARI",
    ["Ayşe Yılmaz", "\"Kınama\" cezası ile cezalandırılmasına", "Ömer Güneş", "Şule Işıklı", "OLUR", "Hülya Çınar"]],
  ["olay_tutanagi", "OLAY TUTANAĞI",
    ["Ayşe Yılmaz (9-A), İsmail Işık", "Nöbetçi öğretmen Cem Şahin", "Deniz Ak", "Ece Öz", "Tanık"]],
  ["savunma_istemi", null,
    ["Konu: Savunma istemi", "savunma hakkınızdan vazgeçmiş sayılacaksınız.", "velinize de gönderilmiştir."]],
  ["veli_bildirimi", null,
    ["Konu: Disiplin cezası bildirimi", "tebliğinden itibaren 5 iş günü içinde okul müdürlüğü kanalıyla", "\"Kınama\" cezası verilmiştir."]]
];

flow("dört yazıyı yazdır ve PDF'lerini oku", async () => {
  const page = state.page;
  const a = state.caseOf["101"];
  const numbers = new Set();
  for (const [kind, title, expected] of LETTERS) {
    // The print button asks the server for the number first; plain Chromium
    // has no print bridge, so the flow asks as the button does.
    const given = await api(page, "POST", `/api/v1/vakalar/${a}/yazilar/${kind}/`);
    assert.equal(given.status, 200, JSON.stringify(given.body));
    assert.match(given.body.sayi, /^758421-\d+$/);
    numbers.add(given.body.sayi);
    await go(page, `#/belge/${kind}/${a}`);
    if (title) await page.getByRole("heading", { name: title }).waitFor();
    await page.getByText(`Sayı: ${given.body.sayi}`).waitFor();
    const loaded = await page.evaluate(async () => {
      await document.fonts.ready;
      return [...document.fonts].filter((f) => f.family.includes("Orlavex DejaVu Sans") && f.status === "loaded").length;
    });
    assert.ok(loaded >= 1, "belge yazı tipi yüklenmedi");
    if (kind === "kurul_karari") await shot(page, "kurul-karari");
    if (kind === "veli_bildirimi") await shot(page, "veli-bildirimi");
    // Plain Chromium's own PDF output of the same page stands for the window's.
    const pdf = path.join(work, `${kind}.pdf`);
    await page.emulateMedia({ media: "print" });
    await page.pdf({ path: pdf, preferCSSPageSize: true, printBackground: true });
    await page.emulateMedia({ media: "screen" });
    const text = execFileSync("pdftotext", ["-enc", "UTF-8", pdf, "-"], { encoding: "utf8" }).replace(/\s+/g, " ");
    for (const line of ["T.C.", "GÖKÇEADA KAYMAKAMLIĞI", "Gökçeada Şehit Öğretmen Anadolu Lisesi Müdürlüğü",
      `Sayı: ${given.body.sayi}`, "Konu:", "Dayanak: Millî Eğitim Bakanlığı Ortaöğretim Kurumları Yönetmeliği",
      ...(title ? [title] : []), ...expected]) {
      assert.ok(text.includes(line), `${kind} PDF'inde yok: ${line}\n${text}`);
    }
    assert.ok(!text.includes("Vakaya dön"), "yazdırılan sayfada ekran düğmeleri var");
    assert.ok(!/en geç \d/.test(text) || kind === "savunma_istemi", `${kind}: sabit bir itiraz günü var`);
    const fonts = execFileSync("pdffonts", [pdf], { encoding: "utf8" });
    assert.match(fonts, /DejaVuSans/);
    const info = execFileSync("pdfinfo", [pdf], { encoding: "utf8" });
    assert.match(info, /Page size:.*\(A4\)/);
    assert.match(info, /Pages:\s+1\n/, `${kind} bir sayfaya sığmadı`);
    // A reprint keeps the number.
    const again = await api(page, "POST", `/api/v1/vakalar/${a}/yazilar/${kind}/`);
    assert.equal(again.body.sayi, given.body.sayi);
  }
  assert.equal(numbers.size, LETTERS.length, "iki yazı aynı sayıyı aldı");
  // A school of the central district writes under the governorship; the
  // letter keeps its number.
  const school = await api(page, "GET", "/api/v1/okul/");
  const named = { ad: school.body.ad, egitim_yili: school.body.egitim_yili };
  const moved = await api(page, "PUT", "/api/v1/okul/", { ...named, ilce: "Merkez", surum: school.body.surum });
  assert.equal(moved.status, 200, JSON.stringify(moved.body));
  await go(page, `#/belge/savunma_istemi/${a}`);
  await page.getByText("ÇANAKKALE VALİLİĞİ").waitFor();
  const central = path.join(work, "merkez.pdf");
  await page.emulateMedia({ media: "print" });
  await page.pdf({ path: central, preferCSSPageSize: true, printBackground: true });
  await page.emulateMedia({ media: "screen" });
  const centralText = execFileSync("pdftotext", ["-enc", "UTF-8", central, "-"], { encoding: "utf8" });
  assert.ok(centralText.includes("ÇANAKKALE VALİLİĞİ"), centralText);
  assert.ok(!centralText.includes("KAYMAKAMLIĞI"), centralText);
  const restored = await api(page, "PUT", "/api/v1/okul/", { ...named, ilce: school.body.ilce, surum: moved.body.surum });
  assert.equal(restored.status, 200, JSON.stringify(restored.body));
  const listed = await api(page, "GET", `/api/v1/vakalar/${a}/yazilar/`);
  assert.equal(listed.body.yazilar.length, LETTERS.length);
  const font = await page.evaluate(async () => {
    const response = await fetch("/fonts/DejaVuSans.ttf");
    return { status: response.status, type: response.headers.get("Content-Type") };
  });
  assert.deepEqual(font, { status: 200, type: "font/ttf" });
});

flow("öğrencinin dosyasını yeniden aç", async () => {
  const page = state.page;
  const student = state.students["101"];
  await go(page, "#/ogrenciler");
  await page.getByRole("link", { name: "Ayşe Yılmaz" }).click();
  await page.getByRole("heading", { name: "Ayşe Yılmaz — disiplin dosyası" }).waitFor();
  await page.getByText("Kurul kararı", { exact: false }).first().waitFor();
  await page.getByText(`Son gün: ${tr(businessDaysAfter(today, 3))}`).waitFor();
  await shot(page, "dosya");
  await page.getByRole("link", { name: "Dosyanın tamamını yazdır" }).click();
  await page.getByRole("heading", { name: "ÖĞRENCİ DİSİPLİN DOSYASI" }).waitFor();
  await page.getByText("Kurul kararı", { exact: false }).first().waitFor();
  await page.goBack();
  const file = await api(page, "GET", `/api/v1/ogrenciler/${student.id}/dosya/`);
  const kinds = file.body.kayitlar.map((k) => k.tur);
  for (const kind of ["olay", "savunma_istemi", "savunma", "karar", "onay", "bildirim"]) assert.ok(kinds.includes(kind), kind);
  await go(page, "#/ozet");
  await page.getByRole("heading", { name: "Genel bakış" }).waitFor();
  await shot(page, "ozet");
  const summary = await api(page, "GET", `/api/v1/ozet/?yil=${state.year}`);
  assert.equal(summary.body.asamalara_gore.itiraz_suresi, 1);
});

flow("itiraz kurulu cezayı kaldırdı", async () => {
  const page = state.page;
  const a = state.caseOf["101"];
  await go(page, `#/vaka/${a}`);
  await page.getByRole("button", { name: "İtirazı kaydet" }).click();
  await page.getByText("Aşama: İtiraz incelemede").waitFor();
  await page.getByLabel("Sonuç").selectOption("kaldirildi");
  await page.getByLabel("Karar sayısı").fill("2026/41");
  await confirmStep(page, "Sonucu kaydet", {
    title: "İtiraz sonucu kaydedilsin mi?",
    effect: "İtiraz kapanır ve yürürlükteki ceza bu sonuca göre belirlenir. Kaydedilen sonuç ancak düzeltmeyle değiştirilebilir.",
    check: async () => assert.equal((await api(page, "GET", `/api/v1/vakalar/${a}/`)).body.asama, "itiraz_incelemede")
  });
  await page.getByText("Aşama: Kesinleşti").waitFor();
  await page.locator("#yururlukteki-ceza", { hasText: "Yok (ceza kaldırıldı)" }).waitFor();
  const kase = await api(page, "GET", `/api/v1/vakalar/${a}/`);
  assert.equal(kase.body.itiraz.sonuc, "kaldirildi");
  assert.equal(kase.body.itiraz.karar_sayisi, "2026/41");
  assert.equal(kase.body.yururlukteki_ceza, null);
  assert.equal(kase.body.karar.ceza_kodu, "kinama");
  const file = await api(page, "GET", `/api/v1/ogrenciler/${state.students["101"].id}/dosya/`);
  assert.equal(file.body.vakalar[0].ceza_kodu, null);
});

flow("süresinde yapılmış itiraz kesinleşmeden sonra girilir", async () => {
  const page = state.page;
  // A case carried through on a day a month ago, so that its appeal period
  // has passed and the decision became final.
  const past = new Date(today);
  past.setDate(past.getDate() - 30);
  const day = iso(past);
  const student = state.students["103"].id;
  const incident = await api(page, "POST", "/api/v1/olaylar/", { tarih: day, yer: "Koridor", aciklama: "Arkadaşına kaba davrandı.",
    bildiren: "Nöbetçi öğretmen", ogrenci_idleri: [student] });
  assert.equal(incident.status, 201);
  const id = incident.body.vakalar[0].id;
  const post = async (name, body) => {
    const kase = await api(page, "GET", `/api/v1/vakalar/${id}/`);
    const answer = await api(page, "POST", `/api/v1/vakalar/${id}/${name}/`, { ...body, surum: kase.body.surum });
    assert.equal(answer.status, 200, JSON.stringify(answer.body));
  };
  await post("savunma-istemi", { tarih: day });
  await post("savunma", { tarih: day, metin: "Özür dilerim." });
  const kase = await api(page, "GET", `/api/v1/vakalar/${id}/`);
  const meeting = await api(page, "POST", "/api/v1/kurul-toplantilari/", { tarih: day, katilanlar: ["Ömer Güneş", "Şule Işıklı"],
    kararlar: [{ vaka_id: id, ceza_kodu: "kinama", gerekce: "Kaba davranış sabittir.", surum: kase.body.surum }] });
  assert.equal(meeting.status, 201);
  await post("onay", { tarih: day });
  await post("bildirim", { tarih: day, yontem: "Elden teslim", teslim_alan: "Veli" });
  const due = businessDaysAfter(past, 5);
  await go(page, `#/vaka/${id}`);
  await page.getByText("Aşama: Kesinleşti").waitFor();
  // The form offers the last day of the period; the appeal was made then.
  assert.equal(await page.getByLabel("İtiraz tarihi").inputValue(), tr(due));
  await page.getByRole("button", { name: "İtirazı kaydet" }).click();
  await page.getByText("Aşama: İtiraz incelemede").waitFor();
  const after = await api(page, "GET", `/api/v1/vakalar/${id}/`);
  assert.equal(after.body.itiraz.tarih, due);
  assert.equal(after.body.kesinlesme_tarihi, null);
  const log = await api(page, "GET", `/api/v1/degisiklikler/?tablo=vaka&kayit_id=${id}`);
  assert.deepEqual(log.body.degisiklikler[0].alanlar, ["itiraz.tarih", "itiraz.yapan", "asama", "kesinlesme_tarihi"]);
});

flow("uzaklaştırma cezasının veli yazısı", async () => {
  const page = state.page;
  const student = state.students["103"];
  const address = "Kale Mah. Liman Sok. No: 4 Gökçeada/Çanakkale";
  const edited = await api(page, "PUT", `/api/v1/ogrenciler/${student.id}/`, {
    ogrenci_no: "103", ad: student.ad, soyad: student.soyad, sinif: student.sinif, veli_adi: "Hatice Öztürk",
    veli_adresi: address, surum: student.surum });
  assert.equal(edited.status, 200, JSON.stringify(edited.body));
  const catalogue = await api(page, "GET", "/api/v1/katalog/");
  // A behaviour of the suspension's level: a lighter one would not allow it.
  const behaviour = catalogue.body.davranislar.find((d) => d.yururlukte && d.duzey === 2);
  const incident = await api(page, "POST", "/api/v1/olaylar/", {
    tarih: TODAY, yer: "Spor salonu", aciklama: "Arkadaşını itti.", bildiren: "Beden eğitimi öğretmeni Ali Er",
    tanikler: [], davranis_kodu: behaviour.kod, ogrenci_idleri: [student.id] });
  assert.equal(incident.status, 201, JSON.stringify(incident.body));
  const c = incident.body.vakalar[0].id;
  const stepOf = async (name, body) => {
    const kase = await api(page, "GET", `/api/v1/vakalar/${c}/`);
    const done = await api(page, "POST", `/api/v1/vakalar/${c}/${name}/`, { ...body, surum: kase.body.surum });
    assert.equal(done.status, 200, JSON.stringify(done.body));
  };
  await stepOf("savunma-istemi", { tarih: TODAY });
  await stepOf("savunma", { tarih: TODAY, metin: "Kabul ediyorum." });
  const kase = await api(page, "GET", `/api/v1/vakalar/${c}/`);
  const meeting = await api(page, "POST", "/api/v1/kurul-toplantilari/", {
    tarih: TODAY, katilanlar: ["Ömer Güneş", "Şule Işıklı"],
    kararlar: [{ vaka_id: c, ceza_kodu: "kisa_sureli_uzaklastirma", gun: 3, gerekce: "Tekrarlanan davranış.",
      surum: kase.body.surum }] });
  assert.equal(meeting.status, 201, JSON.stringify(meeting.body));
  const given = await api(page, "POST", `/api/v1/vakalar/${c}/yazilar/veli_bildirimi/`);
  assert.equal(given.status, 200, JSON.stringify(given.body));
  await go(page, `#/belge/veli_bildirimi/${c}`);
  await page.getByText(`Sayı: ${given.body.sayi}`).waitFor();
  const pdf = path.join(work, "uzaklastirma.pdf");
  await page.emulateMedia({ media: "print" });
  await page.pdf({ path: pdf, preferCSSPageSize: true, printBackground: true });
  await page.emulateMedia({ media: "screen" });
  const text = execFileSync("pdftotext", ["-enc", "UTF-8", pdf, "-"], { encoding: "utf8" }).replace(/\s+/g, " ");
  for (const line of ["Sayın Hatice Öztürk", address, "\"Okuldan kısa süreli uzaklaştırma\" (3 gün) cezası verilmiştir.",
    "tebliğinden itibaren 5 iş günü içinde okul müdürlüğü kanalıyla", "163/1-b"]) {
    assert.ok(text.includes(line), `PDF'te yok: ${line}\n${text}`);
  }
});

flow("olayı düzenle; eski değer değişiklik kaydında", async () => {
  const page = state.page;
  const b = state.caseOf["102"];
  await go(page, `#/vaka/${b}`);
  await page.getByRole("button", { name: "Olayı düzenle" }).click();
  await focusOn(page, { id: "alan-tarih" }, "açılan düzenleme formu");
  await page.getByLabel("Yer", { exact: true }).fill("Kantin arkası");
  await page.getByLabel("Tanıklar").fill("Deniz Ak\nEce Öz\nMert Can");
  await page.getByLabel("Düzenlemenin nedeni").fill("Yer ve tanıklar eksik yazılmış.");
  await page.getByRole("button", { name: "Olayı kaydet" }).click();
  await focusOn(page, { text: "Olay bilgileri kaydedildi." });
  await page.getByText("Kantin arkası", { exact: false }).first().waitFor();
  const kase = await api(page, "GET", `/api/v1/vakalar/${b}/`);
  assert.equal(kase.body.olay.yer, "Kantin arkası");
  assert.deepEqual(kase.body.olay.tanikler, ["Deniz Ak", "Ece Öz", "Mert Can"]);
  state.incident = kase.body.olay.id;
  const log = await api(page, "GET", `/api/v1/degisiklikler/?tablo=olay&kayit_id=${state.incident}`);
  assert.deepEqual(log.body.degisiklikler[0].eski_degerler, { yer: "Kantin önü", tanikler: ["Deniz Ak", "Ece Öz"] });
  assert.equal(log.body.degisiklikler[0].neden, "Yer ve tanıklar eksik yazılmış.");
});

flow("eski sürümle düzenleme ve güncel kaydı yükle", async () => {
  const page = state.page;
  const b = state.caseOf["102"];
  await go(page, `#/vaka/${b}`);
  await page.getByRole("button", { name: "Olayı düzenle" }).click();
  await page.getByLabel("Açıklama").fill("Teneffüste iki öğrenci itişti.");
  // Meanwhile the record changes elsewhere.
  const before = (await api(page, "GET", `/api/v1/olaylar/${state.incident}/`)).body;
  assert.equal((await api(page, "PUT", `/api/v1/olaylar/${state.incident}/`, { yer: "Bahçe", surum: before.surum })).status, 200);
  await page.getByRole("button", { name: "Olayı kaydet" }).click();
  await page.getByText("Bu kayıt siz düzenlerken başka bir yerde değiştirildi.", { exact: false }).waitFor();
  await axe(page, "eski sürümle kaydetme");
  await page.getByRole("button", { name: "Güncel kaydı yükle" }).click();
  const compare = page.getByRole("table", { name: "Güncel kayıt ve yazdıklarınız" });
  await compare.getByRole("row", { name: /Yer Bahçe Kantin arkası/ }).waitFor();
  await compare.getByRole("row", { name: /Açıklama .* Teneffüste iki öğrenci itişti\./ }).waitFor();
  await focusOn(page, { text: "Güncel kayıt yüklendi. Yazdıklarınız duruyor; karşılaştırıp yeniden kaydedin." });
  assert.equal(await page.getByLabel("Açıklama").inputValue(), "Teneffüste iki öğrenci itişti.");
  await page.getByLabel("Yer", { exact: true }).fill("Bahçe");
  await page.getByRole("button", { name: "Olayı kaydet" }).click();
  await focusOn(page, { text: "Olay bilgileri kaydedildi." });
  const after = (await api(page, "GET", `/api/v1/olaylar/${state.incident}/`)).body;
  assert.equal(after.surum, before.surum + 2);
  assert.equal(after.yer, "Bahçe");
  assert.equal(after.aciklama, "Teneffüste iki öğrenci itişti.");
});

flow("yanlışlıkla eklenen öğrenci geri alınır; reddedilen adımdan sonra gerçek aşama", async () => {
  const page = state.page;
  const incident = await api(page, "POST", "/api/v1/olaylar/", { tarih: TODAY, yer: "Spor salonu", aciklama: "Top oynarken kavga çıktı.",
    bildiren: "Beden eğitimi öğretmeni", ogrenci_idleri: [state.students["102"].id, state.students["103"].id] });
  assert.equal(incident.status, 201);
  const [first, mistaken] = incident.body.vakalar.map((v) => v.id);
  await go(page, `#/vaka/${mistaken}`);
  await page.getByLabel("Geri alma nedeni").fill("Olay sırasında revirdeydi; yanlışlıkla eklendi.");
  await confirmStep(page, "Geri al", {
    title: "Öğrenci olaydan geri alınsın mı?",
    effect: "Vaka \"Geri alındı\" olarak kapanır; bu öğrenci için başka adım atılamaz. Vaka silinmez, nedeniyle birlikte kayıtta kalır.",
    check: async () => assert.equal((await api(page, "GET", `/api/v1/vakalar/${mistaken}/`)).body.asama, "savunma_istenecek")
  });
  await page.getByText("Aşama: Geri alındı").waitFor();
  await focusOn(page, { text: "Öğrenci olaydan geri alındı." });
  const withdrawn = await api(page, "GET", `/api/v1/vakalar/${mistaken}/`);
  assert.equal(withdrawn.body.asama, "geri_alindi");
  assert.deepEqual(withdrawn.body.geri_alma, { tarih: TODAY, neden: "Olay sırasında revirdeydi; yanlışlıkla eklendi." });
  assert.equal((await api(page, "GET", `/api/v1/vakalar/${first}/`)).body.asama, "savunma_istenecek");

  // The other case moves on elsewhere while its screen is open: the refused
  // step reloads the case and the screen shows its real stage.
  await go(page, `#/vaka/${first}`);
  await page.getByText("Aşama: Savunma istenecek").waitFor();
  const open = (await api(page, "GET", `/api/v1/vakalar/${first}/`)).body;
  assert.equal((await api(page, "POST", `/api/v1/vakalar/${first}/savunma-istemi/`, { tarih: TODAY, surum: open.surum })).status, 200);
  await page.getByRole("button", { name: "Savunma iste" }).click();
  await page.getByText("Aşama: Savunma bekleniyor").waitFor();
  await focusOn(page, { text: "Bu kayıt siz düzenlerken başka bir yerde değiştirildi. Sayfayı yenileyip yeniden deneyin. Vakanın güncel durumu yüklendi." });
  assert.equal((await api(page, "GET", `/api/v1/vakalar/${first}/`)).body.asama, "savunma_bekleniyor");
});

flow("süresi geçen savunma: vermedi olarak kaydetmeden önce sorulur", async () => {
  const page = state.page;
  // A defence asked for twenty days ago: its three working days have
  // passed, holidays or not.
  const past = new Date(today);
  past.setDate(past.getDate() - 20);
  const incident = await api(page, "POST", "/api/v1/olaylar/", { tarih: iso(past), yer: "Kütüphane", aciklama: "Kitaplara zarar verdi.",
    ogrenci_idleri: [state.students["101"].id] });
  assert.equal(incident.status, 201);
  const id = incident.body.vakalar[0].id;
  const asked = await api(page, "POST", `/api/v1/vakalar/${id}/savunma-istemi/`, { tarih: iso(past), surum: incident.body.vakalar[0].surum });
  assert.equal(asked.status, 200, JSON.stringify(asked.body));
  await go(page, `#/vaka/${id}`);
  await page.getByText("Aşama: Savunma bekleniyor").waitFor();
  await confirmStep(page, "Savunma vermedi olarak kaydet", {
    title: "Savunma vermedi olarak kaydedilsin mi?",
    effect: "Öğrencinin savunma hakkını kullanmadığı kaydedilir ve vaka kurul kararına geçer. Bu kayıttan sonra savunma metni girilemez.",
    check: async () => assert.equal((await api(page, "GET", `/api/v1/vakalar/${id}/`)).body.asama, "savunma_bekleniyor")
  });
  await page.getByText("Aşama: Kurul kararı bekleniyor").waitFor();
  const kase = await api(page, "GET", `/api/v1/vakalar/${id}/`);
  assert.equal(kase.body.asama, "karar_bekleniyor");
  assert.equal(kase.body.savunma.vermedi, true);
});

flow("arşivle, aynı numarayla gelen öğrenciyi arşivden çıkar", async () => {
  const page = state.page;
  const student = state.students["103"];
  await go(page, "#/ogrenciler");
  await page.getByRole("button", { name: "Arşivle (Çağla Öztürk)" }).click();
  await page.getByLabel("Arşivleme nedeni").fill("Nakil gitti.");
  await confirmStep(page, "Arşivle", {
    title: "Çağla Öztürk arşivlensin mi?",
    effect: "Öğrenci listeden ve olay seçiminden kalkar; yeni olay eklenemez. Kayıtları silinmez, öğrenci sonradan arşivden çıkarılabilir.",
    check: async () => assert.equal((await api(page, "GET", `/api/v1/ogrenciler/${student.id}/`)).body.arsivde, false)
  });
  await page.getByRole("link", { name: "Çağla Öztürk" }).waitFor({ state: "detached" });
  assert.equal((await api(page, "GET", `/api/v1/ogrenciler/${student.id}/`)).body.arsivde, true);

  // A class list naming her number offers her record instead of a refusal;
  // her row is then left out of the import.
  await page.getByRole("button", { name: "Dosyadan aktar" }).click();
  await page.getByLabel("CSV ya da Excel (XLSX) dosyası").setInputFiles({ name: "geri-donen.csv", mimeType: "text/csv",
    buffer: Buffer.from("Okul No;Adı;Soyadı;Sınıfı\r\n103;Çağla;Öztürk;10-A\r\n104;Efe;Kurt;10-A\r\n") });
  const rowErrors = page.getByRole("list", { name: "Satır hataları" });
  await rowErrors.getByText("2. satır, Öğrenci no: Bu numara arşivdeki bir öğrenciye ait. Yeni kayıt açmak yerine öğrenciyi arşivden çıkarabilirsiniz.").waitFor();
  await axe(page, "aktarmada arşivdeki numara");
  await page.getByRole("button", { name: "Arşivden çıkar (Çağla Öztürk)" }).click();
  await page.getByText("2. satırdaki öğrenci arşivden çıkarıldı; bu satır aktarılmayacak.").waitFor();
  await page.getByRole("button", { name: "1 öğrenciyi aktar" }).and(page.locator(":enabled")).click();
  await page.getByText("1 öğrenci eklendi.").waitFor();
  assert.equal((await api(page, "GET", `/api/v1/ogrenciler/${student.id}/`)).body.arsivde, false);
  assert.equal((await api(page, "GET", "/api/v1/ogrenciler/?ara=104")).body.ogrenciler[0].ad, "Efe");
  await page.getByRole("button", { name: "Dosyadan aktar" }).click();

  // Archived again; she comes back once more through a new entry.
  const again = (await api(page, "GET", `/api/v1/ogrenciler/${student.id}/`)).body;
  assert.equal((await api(page, "POST", `/api/v1/ogrenciler/${student.id}/arsivle/`, { neden: "Nakil gitti.", surum: again.surum })).status, 200);
  await page.reload();
  await page.getByRole("link", { name: "İsmail Işık" }).waitFor();

  // She comes back: a new entry with her number offers her record.
  await page.getByRole("button", { name: "Öğrenci ekle" }).click();
  await page.getByLabel("Öğrenci no").fill("103");
  await page.getByLabel("Ad", { exact: true }).fill("Çağla");
  await page.getByLabel("Soyad", { exact: true }).fill("Öztürk");
  await page.locator("#alan-sinif").fill("10-A");
  await page.getByRole("button", { name: "Öğrenciyi ekle" }).click();
  await page.getByText("Çağla Öztürk (9-A, 103) arşivde.").waitFor();
  await axe(page, "arşivdeki numara");
  await page.getByRole("button", { name: "Arşivden çıkar (Çağla Öztürk)" }).click();
  await focusOn(page, { text: "Çağla Öztürk arşivden çıkarıldı." });
  const back = await api(page, "GET", `/api/v1/ogrenciler/${student.id}/`);
  assert.equal(back.body.arsivde, false);
  assert.equal(back.body.ogrenci_no, "103");
  const same = await api(page, "GET", "/api/v1/ogrenciler/?ara=103");
  assert.equal(same.body.toplam, 1);
  const log = await api(page, "GET", `/api/v1/degisiklikler/?tablo=ogrenci&kayit_id=${student.id}`);
  assert.equal(log.body.degisiklikler[0].islem, "arsivden_cikar");
  assert.equal(log.body.degisiklikler[0].eski_degerler.arsiv_nedeni, "Nakil gitti.");
});

flow("kurul kınama yerine toplum hizmeti verir; düzeltmenin etkisi önceden söylenir", async () => {
  const page = state.page;
  const day = iso(today);
  const incident = await api(page, "POST", "/api/v1/olaylar/", { tarih: day, yer: "Bahçe", aciklama: "Çöpleri yere attı.",
    bildiren: "Nöbetçi öğretmen", ogrenci_idleri: [state.students["103"].id] });
  assert.equal(incident.status, 201);
  const id = incident.body.vakalar[0].id;
  for (const [name, body] of [["savunma-istemi", { tarih: day }], ["savunma", { tarih: day, metin: "Özür dilerim." }]]) {
    const kase = await api(page, "GET", `/api/v1/vakalar/${id}/`);
    const answer = await api(page, "POST", `/api/v1/vakalar/${id}/${name}/`, { ...body, surum: kase.body.surum });
    assert.equal(answer.status, 200, JSON.stringify(answer.body));
  }
  await go(page, "#/kurul");
  await page.locator(`#alan-ceza_${id}`).selectOption("toplum_hizmeti");
  await page.locator(`#alan-th_faaliyet_${id}`).fill("Okul bahçesinin temizliği");
  await page.locator(`#alan-th_yer_${id}`).fill("Okul bahçesi");
  await page.locator(`#alan-th_sure_${id}`).fill("6 saat");
  await page.locator(`#alan-th_izleyen_ogretmen_${id}`).fill("Ayla Tan");
  await page.locator(`#alan-gerekce_${id}`).fill("Çevreyi kirlettiği sabittir.");
  await page.getByRole("button", { name: "Kararları kaydet" }).click();
  await page.getByText("Kurul toplantısı ve kararlar kaydedildi.").waitFor();
  const decided = await api(page, "GET", `/api/v1/vakalar/${id}/`);
  assert.equal(decided.body.karar.ceza_kodu, "toplum_hizmeti");
  assert.deepEqual(decided.body.karar.toplum_hizmeti,
    { faaliyet: "Okul bahçesinin temizliği", yer: "Okul bahçesi", sure: "6 saat", izleyen_ogretmen: "Ayla Tan" });
  assert.equal(decided.body.karar.onaylayan, "Okul müdürü");

  await go(page, `#/belge/veli_bildirimi/${id}`);
  await page.getByText(/^Konu: /).waitFor();
  const letter = await page.locator("main").innerText();
  assert.ok(letter.includes("toplum hizmeti (faaliyet: Okul bahçesinin temizliği; yer: Okul bahçesi; süre: 6 saat; izleyen öğretmen: Ayla Tan)"), letter);
  assert.ok(!letter.toLocaleLowerCase("tr").includes("kınama"), letter);

  await go(page, `#/vaka/${id}`);
  await page.getByRole("button", { name: "Onayı kaydet" }).click();
  await page.getByRole("alertdialog", { name: "Onay kaydedilsin mi?" }).getByRole("button", { name: "Onayı kaydet" }).click();
  await page.getByText("Aşama: Veliye bildirim bekleniyor").waitFor();
  await page.getByText("Düzelt", { exact: true }).click();
  await page.getByLabel("Süre", { exact: true }).fill("8 saat");
  await page.getByLabel("Düzeltmenin nedeni").fill("Süre yanlış yazılmış.");
  await page.getByRole("button", { name: "Etkisini gör" }).click();
  await page.locator("#duzeltme-etki", { hasText: "Onay yeniden gerekecek" }).waitFor();
  const unchanged = await api(page, "GET", `/api/v1/vakalar/${id}/`);
  assert.equal(unchanged.body.asama, "bildirim_bekleniyor");
  await page.getByRole("button", { name: "Düzeltmeyi kaydet" }).click();
  await page.getByText("Aşama: Onay bekleniyor").waitFor();
  const corrected = await api(page, "GET", `/api/v1/vakalar/${id}/`);
  assert.equal(corrected.body.karar.toplum_hizmeti.sure, "8 saat");
  assert.equal(corrected.body.karar.onay_tarihi, null);
});

flow("şimdi yedek al; dosya seçimi pencere ister", async () => {
  const page = state.page;
  await go(page, "#/yedekler");
  await page.getByRole("heading", { name: "Yedekler" }).waitFor();
  // Chromium is a plain browser: no window, no dialogs.
  await page.getByText("Dosya ve klasör seçmek yalnız program penceresinde yapılabilir; programı kendi penceresinde açın.")
    .first().waitFor();
  assert.ok(await page.locator("#ikinci-yer-sec").isDisabled());
  await page.getByRole("button", { name: "Şimdi yedek al" }).click();
  await page.getByText(/Yedek alındı: elle-/).waitFor();
  await page.getByRole("cell", { name: "elle alınan" }).first().waitFor();
  await shot(page, "yedekler");
  const list = await api(page, "GET", "/api/v1/yedekler/");
  assert.ok(list.body.yedekler.some((b) => b.tur === "elle" && b.aciliyor), JSON.stringify(list.body.yedekler));
  const forged = await api(page, "PUT", "/api/v1/yedekler/ikinci-yer/", { tutamak: "/tmp" });
  assert.equal(forged.status, 400);
});

const only = process.env.OX_FLOWS ? Number(process.env.OX_FLOWS) : flows.length;
const xvfb = await startXvfb();
const browser = await chromium.launch({ executablePath: browserPath, args: ["--no-sandbox", "--lang=tr-TR"] });
let failed = false;
let skipped = false;
try {
  for (const { name, body } of flows.slice(0, only)) {
    if (state.noRecords) {
      console.log(`atlandı (bu derlemede kayıt arayüzü yok): ${name}`);
      skipped = true;
      continue;
    }
    step = name;
    await body({ browser, display: xvfb.display });
    if (state.page) await axe(state.page, `akışın sonu: ${name}`);
    console.log(`geçti: ${name}`);
  }
} catch (error) {
  failed = true;
  console.error(`KALDI: ${step}\n${error.stack || error}`);
  if (state.page) await state.page.screenshot({ path: path.join(work, "hata.png") }).catch(() => {});
  console.error(`çalışma klasörü: ${work}`);
} finally {
  await browser.close();
  if (state.launcher) {
    await state.launcher.close().catch((error) => { failed = true; console.error(String(error)); state.launcher.kill(); });
  }
  xvfb.stop();
}
if (!failed) fs.rmSync(work, { recursive: true, force: true });
if (!failed) console.log(`erişilebilirlik denetimi: ${axeChecks} ekran durumu, ihlal yok`);
process.exit(failed ? 1 : skipped ? 77 : 0);
