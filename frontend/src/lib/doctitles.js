// The printed documents' names, for the links that open them; kept apart from
// their texts so that the screens link to them without loading the letters.
export const DOCUMENTS = {
  olay_tutanagi: "Olay tutanağı",
  savunma_istemi: "Savunma istem yazısı",
  kurul_karari: "Kurul kararı",
  veli_bildirimi: "Veliye bildirim yazısı",
  ogrenci_dosyasi: "Öğrenci disiplin dosyası"
};
