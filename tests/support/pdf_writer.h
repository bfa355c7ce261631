// Builds small, valid PDF 1.4 files in memory so tests never depend on
// binary fixtures: every document a test opens is made from the lines that
// describe it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace docleaf::testing {

// A PDF rectangle in points, written as [x1 y1 x2 y2] exactly as given, so
// inverted or degenerate boxes reach the reader unchanged.
struct Rect {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// An axis-aligned rectangle filled with an RGB colour, components 0..1.
struct FilledRect {
  Rect rect;
  double r = 0, g = 0, b = 0;
};

struct PageSetup {
  Rect mediaBox{0, 0, 612, 792};
  std::optional<Rect> cropBox;
  int rotate = 0;
  std::vector<FilledRect> fills;  // painted in order, before the text
  std::string text;               // black Helvetica near the top-left of the visible box
  double textSize = 24;
  std::string extraContent;       // raw operators appended to the content stream
  std::string extraPageEntries;   // raw "/Key value" pairs added to the page dictionary
};

// Low-level object table: callers add object bodies and get their numbers;
// Finish() lays them out with a correct xref table and trailer.
class PdfWriter {
 public:
  // Reserves an object number whose body is supplied later with Set(),
  // for objects that must be referenced before they can be written.
  int Reserve();
  void Set(int id, std::string body);
  int Add(std::string body);
  // A stream object; /Length is computed from `data`.
  int AddStream(const std::string& dictEntries, const std::string& data);

  // Throws std::logic_error if a reserved object was never set.
  std::string Finish(int catalogId) const;

 private:
  std::vector<std::optional<std::string>> bodies_;
};

// Called once per page with its zero-based index and the number of its
// parent /Pages node; returns the page dictionary.
using PageBodyFn = std::function<std::string(int pageIndex, int parentId)>;

// Adds a balanced page tree (at most `fanout` kids per node) and returns the
// root /Pages object number. Balanced trees keep page lookups shallow.
int AddPageTree(PdfWriter& writer, int pageCount, const PageBodyFn& pageBody, int fanout = 100);

std::string FormatNumber(double value);
std::string FormatRect(const Rect& rect);
// A PDF literal string, with delimiters and non-ASCII bytes escaped.
std::string PdfString(const std::string& text);
// The content stream operators for the page's fills, text and extra content.
std::string PageContent(const PageSetup& page);

std::string MakePdf(const std::vector<PageSetup>& pages);
// Every page shares one content stream, so 10,000-page documents stay at a
// few hundred bytes per page.
std::string MakeUniformPdf(int pageCount, const PageSetup& page);
// A valid document whose page tree is empty (/Count 0, no kids).
std::string MakeEmptyDocumentPdf();

PageSetup Letter();       // 612 x 792 pt, portrait
PageSetup A4Portrait();   // 595 x 842 pt
PageSetup A4Landscape();  // 842 x 595 pt

// The box a viewer shows: the crop box when there is one.
Rect VisibleBox(const PageSetup& page);
FilledRect FillVisible(const PageSetup& page, double r, double g, double b);
// `page` with one more fill covering its whole visible box.
PageSetup SolidPage(PageSetup page, double r, double g, double b);
PageSetup RedLetter();

std::vector<uint8_t> ToBytes(const std::string& pdf);

// Runs `qpdf --encrypt USER OWNER 256` on `pdf`. An empty user password
// gives a document that opens without one; nullopt when qpdf is missing or
// fails.
std::optional<std::string> EncryptWithQpdf(const std::string& pdf, const std::string& userPassword,
                                           const std::string& ownerPassword);

}  // namespace docleaf::testing
