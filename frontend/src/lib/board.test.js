import { describe, expect, it } from "vitest";
import { allowedSanctions, behaviourLevel, quorum } from "./board.js";

const SANCTIONS = [{ kod: "kinama" }, { kod: "kisa_sureli_uzaklastirma" }, { kod: "okul_degistirme" }, { kod: "orgun_egitim_disi" }];
const BEHAVIOURS = [{ kod: "164-1-a", duzey: 1 }, { kod: "164-3-ç", duzey: 3 }];

describe("the board's choices", () => {
  it.each([
    ["164-1-a", ["kinama"]],
    ["164-3-ç", ["kinama", "kisa_sureli_uzaklastirma", "okul_degistirme"]],
    // A behaviour written in free text has no level: every sanction is offered and the server decides.
    [null, ["kinama", "kisa_sureli_uzaklastirma", "okul_degistirme", "orgun_egitim_disi"]]
  ])("a behaviour %s offers no sanction harsher than its level", (code, offered) => {
    const level = behaviourLevel({ olay: { davranis_kodu: code } }, BEHAVIOURS);
    expect(allowedSanctions(SANCTIONS, level).map((s) => s.kod)).toEqual(offered);
  });

  it.each([[5, 3], [4, 3], [1, 1]])("a board of %i meets with at least %i", (members, needed) => {
    expect(quorum(Array.from({ length: members }, (_, i) => ({ ad: `Üye ${i}` })))).toBe(needed);
  });
});
