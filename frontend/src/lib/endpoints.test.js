import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { endpoints } from "./endpoints.js";

const description = JSON.parse(readFileSync(fileURLToPath(new URL("../../../backend/api/openapi.json", import.meta.url)), "utf8"));

// The operation the description holds for a concrete address and method,
// with the query parameters it reads; null when it has none.
function described(address, method) {
  const [path, search = ""] = address.split("?");
  for (const [template, item] of Object.entries(description.paths)) {
    const pattern = new RegExp(`^${template.replace(/\{\w+\}/g, "[^/?]+")}$`);
    if (!pattern.test(path)) continue;
    const operation = item[method.toLowerCase()];
    if (!operation) return null;
    const parameters = [...(item.parameters || []), ...(operation.parameters || [])].map((p) =>
      p.$ref ? p.$ref.split("/").slice(1).reduce((at, key) => at[key], description) : p);
    const known = parameters.filter((p) => p.in === "query").map((p) => p.name);
    const asked = [...new URLSearchParams(search).keys()];
    return asked.every((key) => known.includes(key)) ? operation : null;
  }
  return null;
}

// Every address an entry can make for a method: each choice of a fixed
// placeholder, a record number elsewhere, and once more with every query key
// the method takes.
function addresses(entry, method) {
  const names = [...entry.template.matchAll(/\{(\w+)\}/g)].map((m) => m[1]);
  let sets = [[]];
  for (const name of names) {
    const values = entry.choices[name] || ["17"];
    sets = sets.flatMap((set) => values.map((value) => [...set, value]));
  }
  const keys = entry.methods[method];
  const query = Object.fromEntries(keys.map((key) => [key, "1"]));
  return sets.flatMap((set) => [entry(...set), ...(keys.length ? [entry(...set, query)] : [])]);
}

describe("the endpoints and the service's description", () => {
  const cases = Object.entries(endpoints).flatMap(([name, entry]) => Object.keys(entry.methods).flatMap((method) =>
    addresses(entry, method).map((address) => [name, method, address])));

  it.each(cases)("%s: %s %s is described", (name, method, address) => {
    expect(described(address, method)).not.toBeNull();
  });

  // The comparison itself must catch an address or a method or a query key
  // the service lacks, or the table above proves nothing.
  it.each([
    ["POST", "/api/v1/vakalar/17/uydurma/"],
    ["DELETE", "/api/v1/okul/"],
    ["GET", "/api/v1/vakalar/?sinif=9-A"],
    ["GET", "/api/v1/ogrenciler/17/dosya/ek/"],
    ["GET", "/api/v1/ogrenci/"]
  ])("%s %s is not described", (method, address) => {
    expect(described(address, method)).toBeNull();
  });
});

describe("building an address", () => {
  it("fills the record number, encodes it and leaves out empty query values", () => {
    expect(endpoints.caseStep(5, "itiraz-sonucu")).toBe("/api/v1/vakalar/5/itiraz-sonucu/");
    expect(endpoints.case("5/../okul")).toBe("/api/v1/vakalar/5%2F..%2Fokul/");
    expect(endpoints.students({ ara: "Çağla Ş", sinif: "", arsiv: 1, adet: undefined }))
      .toBe("/api/v1/ogrenciler/?ara=%C3%87a%C4%9Fla+%C5%9E&arsiv=1");
    expect(endpoints.cases({ asama: "" })).toBe("/api/v1/vakalar/");
    expect(endpoints.studentImport({ deneme: 1 })).toBe("/api/v1/ogrenciler/ice-aktar/?deneme=1");
  });

  it("refuses a step or a query key the service has no address for", () => {
    expect(() => endpoints.caseStep(5, "sil")).toThrow();
    expect(() => endpoints.cases({ sinif: "9-A" })).toThrow();
  });
});

describe("the page's sources", () => {
  const root = fileURLToPath(new URL("..", import.meta.url));
  const sources = (folder) => readdirSync(folder, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? sources(join(folder, e.name)) : /\.jsx?$/.test(e.name) && !/\.test\./.test(e.name) ? [join(folder, e.name)] : []);

  // A literal address elsewhere escapes the comparison with the description.
  it("name the service's addresses only in the endpoints module", () => {
    const outside = sources(root).filter((file) => !file.endsWith("endpoints.js") && readFileSync(file, "utf8").includes("/api/v1"));
    expect(outside.map((file) => file.slice(root.length))).toEqual([]);
  });
});
