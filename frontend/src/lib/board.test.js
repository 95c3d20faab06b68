import { describe, expect, it } from "vitest";
import { allowedSanctions, behaviourLevel, quorum } from "./board.js";

// As the catalogue serves them: toplum hizmeti stands beside kınama, on its level.
const SANCTIONS = [{ kod: "kinama", duzey: 1 }, { kod: "toplum_hizmeti", duzey: 1 }, { kod: "kisa_sureli_uzaklastirma", duzey: 2 },
  { kod: "okul_degistirme", duzey: 3 }, { kod: "orgun_egitim_disi", duzey: 4 }];
const BEHAVIOURS = [{ kod: "164-1-a", duzey: 1 }, { kod: "164-3-ç", duzey: 3 }];

describe("the board's choices", () => {
  it.each([
    ["164-1-a", ["kinama", "toplum_hizmeti"]],
    ["164-3-ç", ["kinama", "toplum_hizmeti", "kisa_sureli_uzaklastirma", "okul_degistirme"]],
    // A behaviour written in free text has no level: every sanction is offered and the server decides.
    [null, ["kinama", "toplum_hizmeti", "kisa_sureli_uzaklastirma", "okul_degistirme", "orgun_egitim_disi"]]
  ])("a behaviour %s offers no sanction harsher than its level", (code, offered) => {
    const level = behaviourLevel({ olay: { davranis_kodu: code } }, BEHAVIOURS);
    expect(allowedSanctions(SANCTIONS, level).map((s) => s.kod)).toEqual(offered);
  });

  it.each([[5, 3], [4, 3], [1, 1]])("a board of %i meets with at least %i", (members, needed) => {
    expect(quorum(Array.from({ length: members }, (_, i) => ({ ad: `Üye ${i}` })))).toBe(needed);
  });
});
