// The board's roles (185/1) and the rules the page shows before it sends:
// the server decides, the page only helps the user choose.

export const BOARD_NAME = "Okul Öğrenci Ödül ve Disiplin Kurulu";

export const ROLES = [
  ["baskan", "Başkan (müdür başyardımcısı ya da görevlendirilen müdür yardımcısı)"],
  ["mudur_yardimcisi", "Müdür yardımcısı"],
  ["ogretmen", "Öğretmen (öğretmenler kurulunca seçilen)"],
  ["onur_kurulu_ikinci_baskani", "Onur kurulu ikinci başkanı"],
  ["veli", "Veli (okul-aile birliğince seçilen)"]
];

export function roleName(code) {
  const found = ROLES.find(([value]) => value === code);
  return found ? found[1].replace(/ \(.*\)$/, "") : code || "Üye";
}

// More than half of the members, the chair among them.
export function quorum(members) {
  return Math.floor(members.length / 2) + 1;
}

// The level (1–4) of the incident's behaviour, or 0 when it names none
// from the catalogue.
export function behaviourLevel(kase, behaviours) {
  const code = kase?.olay?.davranis_kodu;
  const found = code && behaviours.find((b) => b.kod === code);
  return found ? found.duzey : 0;
}

// The sanctions the board may give for a behaviour of `level`: none harsher.
export function allowedSanctions(sanctions, level) {
  return sanctions.filter((s) => !level || s.duzey <= level);
}
