import { describe, expect, it } from "vitest";
import { documentName, documentNameProblem } from "./docname.js";

describe("document names the window accepts", () => {
  it.each([
    ["Kurul kararı - Ayşe Yılmaz", null],
    ["Çağrı Şimşek İğdeli", null],
    ["", "Belge adı boş olamaz."],
    ["   ", "Belge adı boş olamaz."],
    ["a/b", "Belge adında / \\ ya da .. bulunamaz."],
    ["a\\b", "Belge adında / \\ ya da .. bulunamaz."],
    ["..gizli", "Belge adında / \\ ya da .. bulunamaz."],
    ["Karar: Ali", "Belge adında < > : \" | ? * ya da denetim karakteri bulunamaz."],
    ["Ali\u0007", "Belge adında < > : \" | ? * ya da denetim karakteri bulunamaz."],
    ["CON", "Bu ad Windows'ta ayrılmış bir addır; başka bir ad seçin."],
    ["lpt1.txt", "Bu ad Windows'ta ayrılmış bir addır; başka bir ad seçin."],
    ["ş".repeat(120), null],
    ["ş".repeat(121), "Belge adı en çok 120 karakter olabilir."]
  ])("%j", (name, problem) => {
    expect(documentNameProblem(name)).toBe(problem);
  });
});

describe("proposed document names", () => {
  it("joins the document and the student", () => {
    expect(documentName("Kurul kararı", { ad: "Ayşe", soyad: "Yılmaz" })).toBe("Kurul kararı - Ayşe Yılmaz");
  });

  it("turns characters a file cannot hold into spaces and keeps the name valid", () => {
    const name = documentName("Kurul kararı", { ad: "Ali/Veli", soyad: "Öz:türk?" });
    expect(name).toBe("Kurul kararı - Ali Veli Öz türk");
    expect(documentNameProblem(name)).toBeNull();
  });

  it("cuts a very long name to 120 characters", () => {
    const name = documentName("Veliye bildirim yazısı", { ad: "Ğ".repeat(200), soyad: "X" });
    expect([...name].length).toBe(120);
    expect(documentNameProblem(name)).toBeNull();
  });
});
