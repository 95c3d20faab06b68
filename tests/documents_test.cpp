#include "desktop/documents.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "base/path_text.hpp"
#include "desktop/documents_internal.hpp"
#include "tests/support/test_support.hpp"

namespace desktop {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

std::string repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(DocumentNameTest, AcceptsPlainTurkishNames) {
  for (const std::string& name : std::vector<std::string>{"Kurul kararı - Ayşe Yılmaz", "Olay tutanağı - Çağrı Öztürk (9-A)",
                                 "İŞÜĞÖÇ ışüğöç", "Karar.2026", repeat("ğ", 120), "CONSOLE", "COM10",
                                 "nul listesi", "Lpt0"}) {
    EXPECT_EQ(document_name_problem(name), std::nullopt) << name;
  }
}

TEST(DocumentNameTest, RefusesWhatCouldLeaveTheFolderOrBreakOnWindows) {
  const std::string separator = "Belge adında / ya da \\ bulunamaz.";
  const std::string dots = "Belge adında \"..\" bulunamaz.";
  const std::string characters = "Belge adında şu karakterler bulunamaz: < > : \" | ? *";
  const std::string control = "Belge adında denetim karakteri bulunamaz.";
  const struct {
    std::string name;
    std::string message;
  } cases[] = {
      {"", "Belge adı boş olamaz."},
      {"   ", "Belge adı boş olamaz."},
      {repeat("ş", 121), "Belge adı en çok 120 karakter olabilir."},
      {"\xff\xfe", "Belge adı geçerli bir metin değil."},
      {"../x", separator},
      {"a/b", separator},
      {"a\\b", separator},
      {"/etc/passwd", separator},
      {"..", dots},
      {"Karar..yedek", dots},
      {"a<b", characters},
      {"a>b", characters},
      {"C:karar", characters},
      {"\"alıntı\"", characters},
      {"a|b", characters},
      {"ne?", characters},
      {"*", characters},
      {"a\nb", control},
      {"a\tb", control},
      {std::string("a\0b", 3), control},
      {"sil\x7f", control},
      {"CON", "\"CON\" Windows'ta bir aygıtın adı; belge bu adla kaydedilemez."},
      {"nul", "\"nul\" Windows'ta bir aygıtın adı; belge bu adla kaydedilemez."},
      {"Aux.karar", "\"Aux\" Windows'ta bir aygıtın adı; belge bu adla kaydedilemez."},
      {"PRN ", "\"PRN\" Windows'ta bir aygıtın adı; belge bu adla kaydedilemez."},
      {"com1", "\"com1\" Windows'ta bir aygıtın adı; belge bu adla kaydedilemez."},
      {"LPT9", "\"LPT9\" Windows'ta bir aygıtın adı; belge bu adla kaydedilemez."},
      {"COM\xC2\xB9", "\"COM\xC2\xB9\" Windows'ta bir aygıtın adı; belge bu adla kaydedilemez."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(document_name_problem(c.name), c.message) << c.name;
  }
}

class DocumentFileTest : public testing::Test {
 protected:
  TempDir dir;
  fs::path folder = dir / "Orlavex";
  void SetUp() override { fs::create_directories(folder); }
};

TEST_F(DocumentFileTest, NeverOverwritesAndNumbersTheCopies) {
  const std::string name = "Kurul kararı - Ayşe Yılmaz";
  testsupport::write_file(folder / base::path_from_utf8(name + ".pdf"), "eski");
  testsupport::write_file(folder / base::path_from_utf8(name + " (3).pdf"), "başka bir eski");

  const fs::path second = create_document_file(folder, name);
  const fs::path fourth = create_document_file(folder, name);

  EXPECT_EQ(second, folder / base::path_from_utf8(name + " (2).pdf"));
  EXPECT_EQ(fourth, folder / base::path_from_utf8(name + " (4).pdf"));
  EXPECT_EQ(testsupport::read_file(second), "");
  EXPECT_EQ(testsupport::tree_contents(folder),
            (std::map<std::string, std::string>{{name + ".pdf", "eski"},
                                                {name + " (2).pdf", ""},
                                                {name + " (3).pdf", "başka bir eski"},
                                                {name + " (4).pdf", ""}}));
}

TEST_F(DocumentFileTest, AFolderStandingAtTheNameIsSkippedToo) {
  fs::create_directories(folder / "Karar.pdf");
  EXPECT_EQ(create_document_file(folder, "Karar"), folder / "Karar (2).pdf");
}

TEST_F(DocumentFileTest, ABadNameWritesNothingAnywhere) {
  for (const std::string name : {"../kaçak", "a/b", "..", "CON"}) {
    try {
      create_document_file(folder, name);
      ADD_FAILURE() << "created " << name;
    } catch (const DocumentError& error) {
      EXPECT_EQ(document_name_problem(name), std::string(error.what()));
    }
  }
  EXPECT_THAT(testsupport::names_in(dir.path()), testing::ElementsAre("Orlavex"));
  EXPECT_THAT(testsupport::names_in(folder), testing::IsEmpty());
}

TEST_F(DocumentFileTest, AMissingFolderIsAnErrorInTurkish) {
  try {
    create_document_file(dir / "yok", "Karar");
    FAIL() << "created";
  } catch (const DocumentError& error) {
    EXPECT_THAT(error.what(), testing::StartsWith("Belge dosyası oluşturulamadı: "));
  }
}

// The Linux rule, with a fixture home whose user-dirs.dirs is written per case.
class DocumentsFolderTest : public testing::Test {
 protected:
  TempDir dir;
  fs::path home = dir / "ev";
  base::Environ env{{"HOME", base::utf8_text(home)}};
  void write_user_dirs(const fs::path& config, const std::string& text) {
    fs::create_directories(config);
    testsupport::write_file(config / "user-dirs.dirs", text);
  }
};

TEST_F(DocumentsFolderTest, TheEnvironmentWinsOverTheFileAndTheDefault) {
  write_user_dirs(home / ".config", "XDG_DOCUMENTS_DIR=\"$HOME/Belgeler\"\n");
  env["XDG_DOCUMENTS_DIR"] = base::utf8_text(dir.path() / base::path_from_utf8("Öğretmen belgeleri"));
  EXPECT_EQ(detail::xdg_documents_folder(&env), dir.path() / base::path_from_utf8("Öğretmen belgeleri"));

  // A relative value is no folder of the user's; the file decides then.
  env["XDG_DOCUMENTS_DIR"] = "Belgeler";
  EXPECT_EQ(detail::xdg_documents_folder(&env), home / "Belgeler");
}

TEST_F(DocumentsFolderTest, TheFileIsReadFromTheConfigFolder) {
  write_user_dirs(home / ".config", "XDG_DOCUMENTS_DIR=\"$HOME/Belgeler\"\n");
  EXPECT_EQ(detail::xdg_documents_folder(&env), home / "Belgeler");

  const fs::path config = dir / "ayarlar";
  write_user_dirs(config, "# xdg-user-dirs\nXDG_DESKTOP_DIR=\"$HOME/Masaüstü\"\nXDG_DOCUMENTS_DIR=\"/srv/okul belgeleri\"\n");
  env["XDG_CONFIG_HOME"] = base::utf8_text(config);
  EXPECT_EQ(detail::xdg_documents_folder(&env), fs::path("/srv/okul belgeleri"));
}

TEST_F(DocumentsFolderTest, WithoutAnyWordItIsDocumentsInTheHome) {
  EXPECT_EQ(detail::xdg_documents_folder(&env), home / "Documents");
  write_user_dirs(home / ".config", "XDG_DOWNLOAD_DIR=\"$HOME/İndirilenler\"\n");
  EXPECT_EQ(detail::xdg_documents_folder(&env), home / "Documents");
}

TEST(UserDirsTest, ReadsTheShellQuotedLine) {
  const fs::path home = base::path_from_utf8("/home/ayşe");
  const struct {
    std::string text;
    std::optional<fs::path> folder;
  } cases[] = {
      {"XDG_DOCUMENTS_DIR=\"$HOME/Belgeler\"", home / "Belgeler"},
      {"  XDG_DOCUMENTS_DIR=\"$HOME/Okul \\\"2026\\\"\"  ", home / "Okul \"2026\""},
      {"XDG_DOCUMENTS_DIR=\"$HOME/\"", home},
      {"XDG_DOCUMENTS_DIR=\"$HOME\"", home},
      {"XDG_DOCUMENTS_DIR=\"/mnt/belge\"\nXDG_DOCUMENTS_DIR=\"$HOME/Son\"", home / "Son"},
      {"# XDG_DOCUMENTS_DIR=\"$HOME/Yorum\"", std::nullopt},
      {"XDG_DOCUMENTS_DIR=\"$HOMEX/Belgeler\"", std::nullopt},
      {"XDG_DOCUMENTS_DIR=\"Belgeler\"", std::nullopt},
      {"XDG_DOCUMENTS_DIR=$HOME/Belgeler", std::nullopt},
      {"XDG_MUSIC_DIR=\"$HOME/Müzik\"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detail::user_dirs_documents(c.text, home), c.folder) << c.text;
  }
}

// The requests of the page, on a fixture Documents folder and an opener
// that records what it was given.
class DocumentDeskTest : public testing::Test {
 protected:
  TempDir dir;
  fs::path documents = dir / "Belgeler";
  std::vector<fs::path> opened;
  DocumentDesk desk{[this] { return documents; }, [this](const fs::path& file) { opened.push_back(file); }};

  static nlohmann::json parse(const std::string& reply) { return nlohmann::json::parse(reply); }
  static nlohmann::json refusal(const std::string& action, const std::string& message) {
    return {{"call", "document_pdf"}, {"action", action}, {"ok", false}, {"message", message}};
  }
  // A print the window carries out: the engine writes the PDF's bytes.
  fs::path print(const std::string& name) {
    const DocumentDesk::Answer answer = desk.request("print", name);
    EXPECT_EQ(answer.reply, "");
    if (!answer.print) return {};
    testsupport::write_file(*answer.print, "%PDF-1.4 deneme");
    return *answer.print;
  }
};

TEST_F(DocumentDeskTest, PrintReservesAFileInOrlavexAndRepliesWithItsName) {
  const DocumentDesk::Answer answer = desk.request("print", "Kurul kararı - Ayşe Yılmaz");
  ASSERT_TRUE(answer.print);
  const fs::path folder = documents / "Orlavex";
  EXPECT_EQ(*answer.print, folder / base::path_from_utf8("Kurul kararı - Ayşe Yılmaz.pdf"));
  EXPECT_TRUE(fs::is_regular_file(*answer.print));

  // One print at a time: the second waits for the first to end.
  EXPECT_EQ(parse(desk.request("print", "Başka").reply),
            refusal("print", "Bir belge şu anda kaydediliyor; bitince yeniden deneyin."));

  testsupport::write_file(*answer.print, "%PDF-1.4 deneme");
  EXPECT_EQ(parse(desk.printed(*answer.print, true)),
            (nlohmann::json{{"call", "document_pdf"},
                            {"action", "print"},
                            {"ok", true},
                            {"file", "Kurul kararı - Ayşe Yılmaz.pdf"},
                            {"folder", base::utf8_text(folder)}}));
  EXPECT_EQ(print("Kurul kararı - Ayşe Yılmaz"), folder / base::path_from_utf8("Kurul kararı - Ayşe Yılmaz (2).pdf"));
}

TEST_F(DocumentDeskTest, AFailedPrintLeavesNoEmptyFile) {
  const DocumentDesk::Answer answer = desk.request("print", "Karar");
  ASSERT_TRUE(answer.print);
  EXPECT_EQ(parse(desk.printed(*answer.print, false)), refusal("print", "Belge PDF olarak kaydedilemedi."));
  EXPECT_FALSE(fs::exists(*answer.print));

  // An engine that says it succeeded but wrote nothing is no success either.
  const DocumentDesk::Answer empty = desk.request("print", "Karar");
  ASSERT_TRUE(empty.print);
  EXPECT_EQ(parse(desk.printed(*empty.print, true)), refusal("print", "Belge PDF olarak kaydedilemedi."));
  EXPECT_THAT(testsupport::names_in(documents / "Orlavex"), testing::IsEmpty());
  // A later print may start.
  EXPECT_TRUE(desk.request("print", "Karar").print);
}

TEST_F(DocumentDeskTest, RefusalsWriteNothing) {
  EXPECT_EQ(parse(desk.request("print", "../x").reply), refusal("print", "Belge adında / ya da \\ bulunamaz."));
  EXPECT_EQ(parse(desk.request("print", "").reply), refusal("print", "Belge adı boş olamaz."));
  EXPECT_EQ(parse(desk.request("sil", "Karar").reply), refusal("sil", "Bilinmeyen belge işlemi."));
  EXPECT_FALSE(fs::exists(documents));

  // Orlavex cannot be made where a file stands.
  fs::create_directories(documents);
  testsupport::write_file(documents / "Orlavex", "");
  EXPECT_EQ(parse(desk.request("print", "Karar").reply),
            refusal("print", "Belge klasörü oluşturulamadı: " + base::utf8_text(documents / "Orlavex")));

  DocumentDesk lost([]() -> fs::path { throw DocumentError("Belgeler klasörü bulunamadı."); },
                    [](const fs::path&) {});
  EXPECT_EQ(parse(lost.request("print", "Karar").reply), refusal("print", "Belgeler klasörü bulunamadı."));
}

TEST_F(DocumentDeskTest, OpenShowsOnlyWhatThisDeskSaved) {
  const fs::path saved = print("Savunma istem yazısı");
  desk.printed(saved, true);
  // Made by someone else, in the same folder.
  testsupport::write_file(documents / "Orlavex" / base::path_from_utf8("Başkası.pdf"), "%PDF");

  EXPECT_EQ(parse(desk.request("open", "Savunma istem yazısı.pdf").reply),
            (nlohmann::json{{"call", "document_pdf"},
                            {"action", "open"},
                            {"ok", true},
                            {"file", "Savunma istem yazısı.pdf"},
                            {"folder", base::utf8_text(documents / "Orlavex")}}));
  const nlohmann::json not_saved = refusal("open", "Açılacak belge bu oturumda kaydedilmemiş.");
  for (const std::string& name : std::vector<std::string>{"Başkası.pdf", "Savunma istem yazısı", "../Orlavex/Savunma istem yazısı.pdf",
                                 base::utf8_text(saved)}) {
    EXPECT_EQ(parse(desk.request("open", name).reply), not_saved) << name;
  }
  EXPECT_EQ(opened, std::vector<fs::path>{saved});

  fs::remove(saved);
  EXPECT_EQ(parse(desk.request("open", "Savunma istem yazısı.pdf").reply),
            refusal("open", "Belge bulunamadı; silinmiş ya da taşınmış olabilir."));
  EXPECT_EQ(opened.size(), 1u);
}

TEST_F(DocumentDeskTest, AnOpenerThatFailsGivesARefusal) {
  DocumentDesk failing([this] { return documents; },
                       [](const fs::path&) { throw std::system_error(ENOENT, std::generic_category(), "xdg-open"); });
  const DocumentDesk::Answer answer = failing.request("print", "Karar");
  ASSERT_TRUE(answer.print);
  testsupport::write_file(*answer.print, "%PDF");
  failing.printed(*answer.print, true);
  EXPECT_EQ(parse(failing.request("open", "Karar.pdf").reply), refusal("open", "Belge açılamadı."));
}

}  // namespace
}  // namespace desktop
