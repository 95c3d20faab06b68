/*
 * Checks that the words, the lines and the font names of a PDF's first page come out as a reader
 * would see them, on small documents assembled in memory and on one that a browser printed. The
 * helpers build a one-page PDF around a content stream, and the cases differ only in that content,
 * so the glyph widths and the CMap declared in the helper decide what each expected text must be.
 * Two further parts go below the page: the CMap parser is fed raw CMap text and its codes are read
 * back, and the mapping of a simple font is asked code by code.
 */
#include "plugins/pdf/pdf_text.hpp"
#include "plugins/pdf/pdf_text_internal.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/minimal_pdf.hpp"
#include "tests/support/test_support.hpp"

namespace pdf_text {
namespace {

// /Length counts the data alone: neither the line break after the stream keyword nor the one
// before endstream belongs to it. dict_entries may be empty, which leaves a dictionary with only
// its length.
std::string stream(const std::string& dict_entries, const std::string& data) {
  return "<< " + dict_entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A CID font as browsers write them (Identity-H, two-byte codes, /W widths)
// whose CMap maps 0003 to a space, 0020-0025 to A-F, 0030-0032 to ğ ı ş
// (a range with an array), 0010 to an emoji (a surrogate pair) and 0011
// to the ligature "fi"; and a simple WinAnsi font without a CMap.
constexpr const char* TO_UNICODE =
    "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
    "/CMapName /Adobe-Identity-UCS def /CMapType 2 def\n"
    "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
    "3 beginbfchar <0003> <0020> <0010> <D83DDE00> <0011> <00660069> endbfchar\n"
    "2 beginbfrange <0020> <0025> <0041> <0030> <0032> [<011F> <0131> <015F>] endbfrange\n"
    "endcmap CMapName currentdict /CMap defineresource pop end end\n";

// The list order is the numbering: the first entry is object 1 and the tenth object 10, and
// references such as 6 0 R for F1 count on it, so a new object belongs at the end. At size 10 a
// width of 600 moves the pen 6 units, code 0003 moves it 2.5, and a code outside /W moves it 10 by
// /DW.
std::string document(const std::string& content) {
  // Code 0024 is the fifth of the range that starts at 0020, hence E. The form shows only when the
  // page content runs /X1 Do.
  const std::string form = "BT /F1 10 Tf 0 0 Td <0024> Tj ET";
  return testsupport::minimal_pdf("1.7", {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources 4 0 R /Contents 5 0 R >>",
      "<< /Font << /F1 6 0 R /F2 9 0 R >> /XObject << /X1 10 0 R >> >>",
      stream("", content),
      "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+DejaVuSans /Encoding /Identity-H "
      "/DescendantFonts [7 0 R] /ToUnicode 8 0 R >>",
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+DejaVuSans /CIDSystemInfo << /Registry (Adobe) "
      "/Ordering (Identity) /Supplement 0 >> /DW 1000 /W [3 [250] 16 17 600 32 [600 600 600 600 600 600] "
      "48 50 500] >>",
      stream("", TO_UNICODE),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /FirstChar 32 "
      "/LastChar 128 /Widths [" + [] {
        // Codes 32 to 128 need 97 widths, one for each code from /FirstChar to /LastChar; changing
        // either end means changing this loop.
        std::string widths;
        for (int i = 32; i <= 128; ++i) widths += "500 ";
        return widths;
      }() + "] >>",
      stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Matrix [1 0 0 1 72 500] /Resources 4 0 R",
             form),
  });
}

// Spaces and line breaks are judged from where the glyphs land. In a TJ array -40 at size 10 opens
// a gap of 0.4 units, which stays inside the word, while -400 opens 4 units and gives a space. On
// the flipped page the baselines 100 and 114 become 742 and 728, so the larger number is the lower
// line. Code 7777 advances 10 units without text, and that advance must not turn into a space.
TEST(FirstPageTextTest, JoinsGlyphsIntoWordsAndLinesAsTheyArePlaced) {
  struct Case {
    const char* what;
    std::string content;
    std::string expected;
  } cases[] = {
      {"glyphs side by side are one word", "BT /F1 10 Tf 72 700 Td <0020002100220023> Tj ET", "ABCD"},
      {"kerning inside a word adds no space, a wide gap does",
       "BT /F1 10 Tf 72 700 Td [<00200021> -40 <0022> -400 <0023>] TJ ET", "ABC D"},
      {"a drawn space and a gap give one space", "BT /F1 10 Tf 72 700 Td [<00200003> -500 <0021>] TJ ET", "A B"},
      {"each glyph placed by Td, as browsers do",
       "BT /F1 10 Tf 1 0 0 1 72 700 Tm <0020> Tj 6 0 Td <0021> Tj 6 0 Td <0003> Tj 2.5 0 Td <0022> Tj ET",
       "AB C"},
      {"a lower baseline starts a line", "BT /F1 10 Tf 72 700 Td <0030> Tj 0 -14 Td <0031> Tj ET", "ğ\nı"},
      {"a new text object on the next line", "BT /F1 10 Tf 72 700 Td <0032> Tj ET BT /F1 10 Tf 72 686 Td <0020> Tj ET",
       "ş\nA"},
      {"the ' operator moves by the leading", "BT /F1 10 Tf 14 TL 72 700 Td <0032> Tj <0020> ' ET", "ş\nA"},
      {"surrogate pairs and ligatures", "BT /F1 10 Tf 72 700 Td <00100011> Tj ET", "\xF0\x9F\x98\x80" "fi"},
      {"a flipped page, as browsers write it",
       "1 0 0 -1 0 842 cm BT /F1 10 Tf 1 0 0 -1 72 100 Tm <0020> Tj ET BT /F1 10 Tf 1 0 0 -1 72 114 Tm <0021> Tj ET",
       "A\nB"},
      {"text of a form drawn on the page", "/X1 Do", "E"},
      {"a simple font without a CMap, after WinAnsi", "BT /F2 10 Tf 72 700 Td (\\200 x) Tj ET", "\xE2\x82\xAC x"},
      {"word spacing widens the gap after a space byte", "BT /F2 10 Tf 72 700 Td 20 Tw (a b) Tj ET", "a b"},
      {"codes the CMap does not map leave no text", "BT /F1 10 Tf 72 700 Td <0020 7777 0021> Tj ET", "AB"},
      {"a page without text", "0 0 m 100 100 l S", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(first_page_text(document(c.content)), c.expected) << c.what;
  }
}

TEST(FirstPageTextTest, DamagedOrForeignBytesAreAnErrorAndAMissingContentIsEmpty) {
  for (const std::string& bytes : {std::string(), std::string("bu bir PDF değil"), std::string("%PDF-1.4\n1 0 obj\n")}) {
    EXPECT_THROW(first_page_text(bytes), std::runtime_error) << bytes;
    EXPECT_THROW(first_page_fonts(bytes), std::runtime_error) << bytes;
  }
  // A sound page that has neither /Contents nor /Resources is no error: it has no text and no
  // fonts.
  const std::string no_contents =
      testsupport::minimal_pdf("1.7", {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>"});
  EXPECT_EQ(first_page_text(no_contents), "");
  EXPECT_TRUE(first_page_fonts(no_contents).empty());
}

TEST(FirstPageFontsTest, NamesTheFontsOfThePageResources) {
  // The content is empty, so the names can only come from the resource dictionary. They are the
  // /BaseFont values with their slash and subset prefix, not the keys F1 and F2.
  EXPECT_EQ(first_page_fonts(document("")), (std::set<std::string>{"/ABCDEF+DejaVuSans", "/Helvetica"}));
}

// A PDF that a browser printed (tests/pdf/ornek.html), with subset DejaVu
// fonts: Type0, Identity-H, a CMap of ranges and single codes, and every
// glyph placed by its own Td.
TEST(FirstPageTextTest, ReadsABrowserPrintedTurkishPage) {
  const std::string pdf = testsupport::read_file(testsupport::source_root() / "tests" / "pdf" / "ornek.pdf");
  EXPECT_EQ(first_page_text(pdf),
            "Öğrenci Disiplin Kaydı\n"
            "Şükrü Çağlayan, İlkay Işık ve Gülşen Öztürk; “alıntı” — 12.05.2025\n"
            "AVATAR WAVE To Ta Yo LT: ığüşiöç ĞÜŞİÖÇ");
  EXPECT_EQ(first_page_fonts(pdf), (std::set<std::string>{"/AAAAAA+DejaVuSans-Bold", "/BAAAAA+DejaVuSans"}));
}

TEST(ToUnicodeTest, SplitsCodesByTheCodeSpaceRanges) {
  // One-byte codes below 0x80, two-byte codes from 0x8000 (as in some
  // Asian CMaps); bytes in no range are taken one at a time.
  const auto map = detail::ToUnicode::parse(
      "2 begincodespacerange <00> <7F> <8000> <FFFF> endcodespacerange\n"
      "3 beginbfchar <41> <0041> <8140> <011E> <9000> /Scedilla endbfchar\n");
  // The explicit length keeps the final NUL byte, which is the second half of code 9000. The bytes
  // split into 41, 8140 and 9000.
  const std::string bytes("A\x81\x40\x90\x00", 5);
  std::string_view rest(bytes);
  std::string text;
  std::vector<int> lengths;
  while (!rest.empty()) {
    const auto code = map.next_code(rest, 2);
    lengths.push_back(code.length);
    if (const std::string* t = map.text(code.value)) text += *t;
    rest.remove_prefix(static_cast<std::size_t>(code.length));
  }
  EXPECT_EQ(text, "AĞŞ");
  EXPECT_EQ(lengths, (std::vector<int>{1, 2, 2}));

  // Without ranges every code has the length the font's kind gives.
  const auto plain = detail::ToUnicode::parse("1 beginbfchar <0041> <0042> endbfchar");
  EXPECT_EQ(plain.next_code(std::string_view("\x00\x41\x00", 3), 2).length, 2);
  // Only one byte is left of a two-byte code, so the length stops at what is there and the caller
  // cannot step past the end.
  EXPECT_EQ(plain.next_code(std::string_view("\x00", 1), 2).length, 1);
}

TEST(ToUnicodeTest, RangesCountUpInTheirLastUnitAndBrokenPartsAreLeftOut) {
  const auto map = detail::ToUnicode::parse(
      "% a comment <0001> <0041>\n"
      "2 beginbfrange <0010> <0012> <D83DDE00> <0020> <0021> [<0041> <00660069>] endbfrange\n"
      "1 beginbfchar <0030> <D800> endbfchar\n"
      "1 beginbfrange <0050> <0040> <0041> endbfrange\n"  // upside down: nothing
      "1 beginbfchar <0060> (text) endbfchar\n"            // a target of the wrong kind
      "1 beginbfchar <0061> <0062>");                      // never closed
  auto text = [&map](std::uint32_t code) {
    const std::string* t = map.text(code);
    return t ? *t : std::string("<yok>");
  };
  EXPECT_EQ(text(0x10), "\xF0\x9F\x98\x80");
  // Code 0012 is the third of its range, so the last unit DE00 becomes DE02 and the pair reads
  // U+1F602.
  EXPECT_EQ(text(0x12), "\xF0\x9F\x98\x82");
  EXPECT_EQ(text(0x20), "A");
  EXPECT_EQ(text(0x21), "fi");
  EXPECT_EQ(text(0x30), "\xEF\xBF\xBD");  // an unpaired surrogate
  EXPECT_EQ(text(0x45), "<yok>");
  EXPECT_EQ(text(0x60), "<yok>");
  EXPECT_EQ(text(0x61), "b");
}

// A name in the differences wins over the base encoding: 0x80 would be the euro sign in WinAnsi
// but is Gbreve here. Names such as uni0131 and u1F600 are read as code points, and the unknown
// name xyz gives no text. With an empty encoding 0x27 is the curly quote and 0xDD has no
// character.
TEST(SimpleFontTextTest, FollowsTheBaseEncodingAndTheDifferences) {
  const std::map<int, std::string> differences = {{128, "Gbreve"}, {129, "uni0131"}, {130, "u1F600"}, {131, "xyz"}};
  struct Case {
    unsigned char code;
    const char* encoding;
    std::string expected;
  } cases[] = {
      {'a', "/WinAnsiEncoding", "a"},        {0x80, "/WinAnsiEncoding", "Ğ"},
      {0x81, "", "ı"},                       {0x82, "", "\xF0\x9F\x98\x80"},
      {0x83, "", ""},                        {0x93, "/WinAnsiEncoding", "“"},
      {0xDD, "/WinAnsiEncoding", "Ý"},       {0x27, "", "’"},
      {0x27, "/WinAnsiEncoding", "'"},       {0xDD, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detail::simple_font_text(c.code, c.encoding, differences), c.expected) << int(c.code) << c.encoding;
  }
}

}  // namespace
}  // namespace pdf_text
