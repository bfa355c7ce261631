/*
 * Builds a named catalogue of malformed or extreme PDF byte strings for robustness tests. Several
 * cases take a valid three-page document after it is written and damage it: they truncate it,
 * overwrite part of it, shift its xref offsets or break its startxref. Others build a single page
 * through PageSetup and MakePdf, each with one odd box, rotation or content stream. Structures
 * PageSetup cannot express go through PdfWriter directly. There, the /Pages object id is reserved
 * first so that pages can name their parent before the node's text exists. HostilePdfs rebuilds
 * every case on each call, and HostilePdfNamed searches that fresh list.
 */
#include "tests/support/hostile_pdfs.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <utility>

#include "tests/support/pdf_writer.h"

namespace docleaf::testing {
namespace {

// The same depth serves nested arrays, nested dictionaries and q/Q runs, each repeating its
// opening unit this many times before as many closers.
constexpr int kDeepNesting = 10000;

// Indirect reference with generation 0, e.g. Ref(12) gives "12 0 R".
std::string Ref(int id) { return std::to_string(id) + " 0 R"; }

// Zero repeats give an empty string; reserving the full size first keeps 10000-fold repeats from
// reallocating as they grow.
std::string Repeat(const std::string& unit, int times) {
  std::string out;
  out.reserve(unit.size() * times);
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

// Deterministic so a failure always reproduces with the same bytes.
std::string PseudoRandomBytes(size_t count, uint32_t seed) {
  std::string out(count, '\0');
  for (char& c : out) {
    // Unsigned arithmetic wraps modulo 2^32, and each byte takes the top eight bits of the new
    // state.
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return out;
}

// Base for the damaged cases; each page's text is its number, "Page 1" to "Page 3".
std::string ValidDocument() {
  std::vector<PageSetup> pages;
  for (int i = 1; i <= 3; ++i) {
    PageSetup page = SolidPage(Letter(), 1, 0, 0);
    page.text = "Page " + std::to_string(i);
    pages.push_back(page);
  }
  return MakePdf(pages);
}

// The fill is built after mediaBox and cropBox are assigned, so FillVisible receives the page with
// those boxes already set.
std::string WithBoxes(const Rect& media, std::optional<Rect> crop = std::nullopt) {
  PageSetup page;
  page.mediaBox = media;
  page.cropBox = crop;
  page.fills.push_back(FillVisible(page, 1, 0, 0));
  return MakePdf({page});
}

std::string WithContent(const std::string& content) {
  PageSetup page = Letter();
  page.extraContent = content;
  return MakePdf({page});
}

std::string WithPageEntries(const std::string& entries) {
  PageSetup page = RedLetter();
  page.extraPageEntries = entries;
  return MakePdf({page});
}

// The value goes in unchecked, which lets the cases use 45, -90 and 2147483560.
std::string WithRotation(int rotate) {
  PageSetup page = RedLetter();
  page.rotate = rotate;
  return MakePdf({page});
}

// One page whose dictionary (without << >>) the caller writes in full,
// adding any objects it needs; the /Parent entry is supplied.
using RawPageFn = std::function<std::string(PdfWriter&)>;

// Reserving the /Pages id before calling `entries` lets the page name its parent. The callback
// runs before the page is added, so any objects it adds get lower ids than the page. Set fills the
// reserved object once the page id is known, and the catalog added last is what Finish receives.
std::string RawSinglePage(const RawPageFn& entries) {
  PdfWriter writer;
  const int pages = writer.Reserve();
  const std::string body = entries(writer);
  const int page = writer.Add("<< /Type /Page /Parent " + Ref(pages) + " " + body + " >>");
  writer.Set(pages, "<< /Type /Pages /Kids [" + Ref(page) + "] /Count 1 >>");
  return writer.Finish(writer.Add("<< /Type /Catalog /Pages " + Ref(pages) + " >>"));
}

// The box text is written verbatim, so non-numeric, short or non-array boxes are possible; the
// content still paints a 50 by 50 square at the origin.
std::string RawMediaBox(const std::string& box) {
  return RawSinglePage([&](PdfWriter& writer) {
    return "/MediaBox " + box + " /Contents " + Ref(writer.AddStream("", "1 0 0 rg 0 0 50 50 re f"));
  });
}

// A /Pages root listing `kidCount` pages but claiming `claimedCount`.
std::string LyingCount(int kidCount, const std::string& claimedCount) {
  PdfWriter writer;
  const int pages = writer.Reserve();
  // Every kid shares this one content stream object.
  const int content = writer.AddStream("", "1 0 0 rg 0 0 612 792 re f");
  std::string kids;
  for (int i = 0; i < kidCount; ++i) {
    kids += Ref(writer.Add("<< /Type /Page /Parent " + Ref(pages) +
                           " /MediaBox [0 0 612 792] /Contents " + Ref(content) + " >>")) + " ";
  }
  // `claimedCount` is spliced in as text, so LyingCount(2, "-5") yields two kids under /Count -5.
  writer.Set(pages, "<< /Type /Pages /Kids [" + kids + "] /Count " + claimedCount + " >>");
  return writer.Finish(writer.Add("<< /Type /Catalog /Pages " + Ref(pages) + " >>"));
}

// A /Pages node that lists itself among its kids.
std::string PageTreeLoop() {
  PdfWriter writer;
  const int pages = writer.Reserve();
  const int page = writer.Add("<< /Type /Page /Parent " + Ref(pages) + " /MediaBox [0 0 612 792] >>");
  // /Kids names the node itself before the one real page, and /Count 2 counts both entries; a walk
  // that does not track visited nodes re-enters this node without end.
  writer.Set(pages, "<< /Type /Pages /Kids [" + Ref(pages) + " " + Ref(page) + "] /Count 2 >>");
  return writer.Finish(writer.Add("<< /Type /Catalog /Pages " + Ref(pages) + " >>"));
}

std::string CatalogWithoutPages() {
  PdfWriter writer;
  // The catalog has no /Pages entry and is the only object written.
  return writer.Finish(writer.Add("<< /Type /Catalog >>"));
}

std::string EnormousImage() {
  return RawSinglePage([](PdfWriter& writer) {
    // The dictionary declares 100000 by 100000 RGB samples at 8 bits, 3e10 bytes, while the stream
    // holds three.
    const int image = writer.AddStream(
        "/Type /XObject /Subtype /Image /Width 100000 /Height 100000 "
        "/ColorSpace /DeviceRGB /BitsPerComponent 8",
        std::string("\x00\xff\x00", 3));
    // The cm matrix stretches the unit image square over the whole 612 by 792 page.
    const int content = writer.AddStream("", "q 612 0 0 792 0 0 cm /Im1 Do Q");
    return "/MediaBox [0 0 612 792] /Resources << /XObject << /Im1 " + Ref(image) +
           " >> >> /Contents " + Ref(content);
  });
}

// rfind lands on the newline before the last "xref" line, so +1 gives the offset of its 'x'.
size_t XrefStart(const std::string& pdf) { return pdf.rfind("\nxref\n") + 1; }

// Shifts every in-use xref entry by `delta` bytes, so each points into the
// middle of some other text.
std::string SkewXrefOffsets(std::string pdf, long delta) {
  // Every xref entry is exactly 20 bytes, a 10-digit offset first, so stepping by 20 reaches each
  // next offset until a line starts with "trailer".
  size_t entry = pdf.find('\n', XrefStart(pdf) + 5) + 1 + 20;  // past "0 N" and the free entry
  while (pdf.compare(entry, 7, "trailer") != 0) {
    char digits[24];
    // %010ld keeps the field at ten zero-padded digits, so the replace never shifts later entries;
    // 0000000015 with delta 7 becomes 0000000022.
    std::snprintf(digits, sizeof digits, "%010ld", std::stol(pdf.substr(entry, 10)) + delta);
    pdf.replace(entry, 10, digits);
    entry += 20;
  }
  return pdf;
}

std::string WrongStartxref(std::string pdf) {
  // "startxref\n" is 10 bytes, so `number` indexes the first digit of the stored offset; all of it
  // up to the next newline becomes 999999.
  const size_t number = pdf.rfind("startxref\n") + 10;
  return pdf.replace(number, pdf.find('\n', number) - number, "999999");
}

std::string WithoutXref(const std::string& pdf) {
  // Keeps only the bytes before the xref table, so the table and everything after it are gone,
  // then appends an end marker.
  return pdf.substr(0, XrefStart(pdf)) + "%%EOF\n";
}

std::string GarbageInMiddle(std::string pdf) {
  // Overwrites the middle third with as many seeded bytes, leaving the length unchanged; in a
  // 900-byte file, bytes 300 to 599 change.
  const size_t start = pdf.size() / 3;
  return pdf.replace(start, pdf.size() / 3, PseudoRandomBytes(pdf.size() / 3, 7));
}

}  // namespace

std::vector<HostilePdf> HostilePdfs() {
  // Built once and shared by every case derived from a valid file.
  const std::string valid = ValidDocument();
  // Each holds 10000 openers followed by 10000 closers, e.g. "[[[" … "]]]"; deepDict nests the
  // same number of /A keys.
  const std::string deepArray = Repeat("[", kDeepNesting) + Repeat("]", kDeepNesting);
  const std::string deepDict = Repeat("<< /A ", kDeepNesting) + Repeat(">> ", kDeepNesting);

  // Only enormous_image passes true as the third field, slowToRender; the rest keep the default
  // false. The truncations cut `valid` at half its length, at the xref table, and six bytes before
  // its end.
  return {
      // Damaged files.
      {"empty_file", ""},
      {"not_a_pdf", "This is plain text, not a PDF.\n"},
      {"header_only", "%PDF-1.4\n"},
      {"truncated_half", valid.substr(0, valid.size() / 2)},
      {"truncated_before_xref", valid.substr(0, XrefStart(valid))},
      {"truncated_missing_eof", valid.substr(0, valid.size() - 6)},
      {"garbage_after_header", "%PDF-1.4\n" + PseudoRandomBytes(64 * 1024, 1)},
      {"garbage_in_middle", GarbageInMiddle(valid)},
      {"broken_xref_offsets", SkewXrefOffsets(valid, 7)},
      {"wrong_startxref", WrongStartxref(valid)},
      {"no_xref_or_trailer", WithoutXref(valid)},
      // Page tree lies.
      {"count_claims_million", LyingCount(2, "1000000")},
      {"count_too_small", LyingCount(3, "1")},
      {"count_negative", LyingCount(2, "-5")},
      {"page_tree_loop", PageTreeLoop()},
      {"catalog_without_pages", CatalogWithoutPages()},
      // Page boxes.
      {"huge_media_box", WithBoxes({0, 0, 14400, 14400})},
      {"absurd_media_box", WithBoxes({0, 0, 1e9, 1e9})},
      {"tiny_media_box", WithBoxes({0, 0, 1, 1})},
      {"tall_thin_media_box", WithBoxes({0, 0, 1, 10000})},
      {"wide_flat_media_box", WithBoxes({0, 0, 10000, 1})},
      {"zero_area_media_box", WithBoxes({0, 0, 0, 0})},
      {"zero_width_media_box", WithBoxes({100, 0, 100, 792})},
      {"negative_media_box", WithBoxes({-612, -792, 0, 0})},
      {"inverted_media_box", WithBoxes({612, 792, 0, 0})},
      {"crop_box_outside_media_box", WithBoxes({0, 0, 612, 792}, Rect{1000, 1000, 1200, 1200})},
      {"crop_box_overhanging_media_box", WithBoxes({0, 0, 612, 792}, Rect{306, 396, 1000, 1000})},
      {"zero_area_crop_box", WithBoxes({0, 0, 612, 792}, Rect{100, 100, 100, 100})},
      {"inverted_crop_box", WithBoxes({0, 0, 612, 792}, Rect{500, 700, 100, 100})},
      {"non_numeric_media_box", RawMediaBox("[/a /b /c /d]")},
      {"short_media_box", RawMediaBox("[0 0 612]")},
      {"media_box_not_an_array", RawMediaBox("42")},
      // Sides of about 1e-310 pt: finite and positive, but 2560 divided by
      // them is not.
      {"subnormal_media_box",
       RawMediaBox("[0 0 0." + Repeat("0", 309) + "1 0." + Repeat("0", 309) + "1]")},
      {"missing_media_box", RawSinglePage([](PdfWriter&) { return std::string(); })},
      {"rotate_45", WithRotation(45)},
      {"rotate_negative_90", WithRotation(-90)},
      {"rotate_huge", WithRotation(2147483560)},
      // Contents.
      {"enormous_image", EnormousImage(), true},
      {"deep_q_nesting", WithContent(Repeat("q\n", kDeepNesting) + "1 0 0 rg 0 0 612 792 re f\n" +
                                     Repeat("Q\n", kDeepNesting))},
      {"unbalanced_restores", WithContent(Repeat("Q\n", kDeepNesting) + "0 0 1 rg 0 0 99 99 re f\n")},
      {"deep_array_in_content", WithContent("BT /F1 12 Tf " + deepArray + " TJ ET\n")},
      {"deep_array_in_page", WithPageEntries("/Deep " + deepArray)},
      {"deep_dict_in_page", WithPageEntries("/Deep " + deepDict)},
      {"dangling_contents", RawSinglePage([](PdfWriter&) {
         // The callback adds no objects, yet /Contents points at object 9999.
         return std::string("/MediaBox [0 0 612 792] /Contents 9999 0 R");
       })},
      {"contents_not_a_stream", RawSinglePage([](PdfWriter&) {
         // /Contents is a bare integer rather than a reference.
         return std::string("/MediaBox [0 0 612 792] /Contents 42");
       })},
  };
}

// Each call rebuilds the whole list and returns the first match; the bytes can be moved out
// because the vector is a temporary discarded after the loop.
std::optional<std::string> HostilePdfNamed(const std::string& name) {
  for (HostilePdf& pdf : HostilePdfs()) {
    if (pdf.name == name) return std::move(pdf.bytes);
  }
  return std::nullopt;
}

}  // namespace docleaf::testing
