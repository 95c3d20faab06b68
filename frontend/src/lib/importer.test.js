import { describe, expect, it } from "vitest";
import { buildImport, guessMapping, parseCsv } from "./importer.js";

// A class list as a school's spreadsheet program saves it: a byte order
// mark, semicolons, Turkish headers.
const CSV = "\uFEFFOkul No;Adı;Soyadı;Sınıfı;Veli Adı Soyadı;Veli Telefonu;Doğum Tarihi\n" +
  "101;Ayşe;Yılmaz;9a;Fatma Yılmaz;0532 111 22 33;05.03.2011\n" +
  "102;İsmail;Işık;9-A;;;\n" +
  "\n";

describe("reading a class list", () => {
  it("reads the rows and matches the Turkish headers to the fields", () => {
    const rows = parseCsv(CSV);
    expect(rows).toHaveLength(3);
    expect(rows[2]).toEqual(["102", "İsmail", "Işık", "9-A", "", "", ""]);
    expect(guessMapping(rows[0])).toEqual({
      ogrenci_no: 0, ad: 1, soyad: 2, sinif: 3, veli_adi: 4, veli_telefonu: 5, dogum_tarihi: 6
    });
  });

  it("turns the rows into the service's shape, numbered as in the file", () => {
    const rows = parseCsv(CSV);
    const { satirlar, hatalar } = buildImport(rows, guessMapping(rows[0]));
    expect(hatalar).toEqual([]);
    expect(satirlar).toEqual([
      { satir: 2, ogrenci_no: "101", ad: "Ayşe", soyad: "Yılmaz", sinif: "9-A", veli_adi: "Fatma Yılmaz", veli_telefonu: "0532 111 22 33", dogum_tarihi: "2011-03-05" },
      { satir: 3, ogrenci_no: "102", ad: "İsmail", soyad: "Işık", sinif: "9-A", veli_adi: "", veli_telefonu: "" }
    ]);
  });

  it("lists every row's mistakes", () => {
    const rows = parseCsv("No,Ad,Soyad,Sınıf,Doğum tarihi\n7,Ali,Kaya,14-A,31.02.2011\n7,Can,,10-B,\n");
    const { hatalar } = buildImport(rows, guessMapping(rows[0]));
    expect(hatalar).toEqual([
      { satir: 2, alan: "dogum_tarihi", mesaj: "Doğum tarihi okunamadı (gg.aa.yyyy yazın)." },
      { satir: 2, alan: "sinif", mesaj: "Sınıf, 9 ile 12 arasında bir düzey ve bir harf olarak \"10-B\" biçiminde yazılır." },
      { satir: 3, alan: "soyad", mesaj: "Bu alan boş bırakılamaz." },
      { satir: 3, alan: "ogrenci_no", mesaj: "Bu numara 2. satırda da var." }
    ]);
  });

  it("asks for the required columns before reading rows", () => {
    const rows = [["Numara", "İsim"], ["1", "Ali"]];
    const { satirlar, hatalar } = buildImport(rows, guessMapping(rows[0]));
    expect(satirlar).toEqual([]);
    expect(hatalar.map((e) => e.mesaj)).toEqual(["\"Soyad\" sütunu seçilmedi.", "\"Sınıf\" sütunu seçilmedi."]);
  });

  it("takes numbers and dates as a spreadsheet gives them", () => {
    const rows = [["Öğrenci No", "Ad", "Soyad", "Sınıf", "Doğum tarihi"], [204, "Zeynep", "Çelik", "11-C", new Date(Date.UTC(2010, 0, 2))]];
    const { satirlar, hatalar } = buildImport(rows, guessMapping(rows[0]));
    expect(hatalar).toEqual([]);
    expect(satirlar[0]).toMatchObject({ ogrenci_no: "204", dogum_tarihi: "2010-01-02" });
  });
});
