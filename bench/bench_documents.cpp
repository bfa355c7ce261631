/*
 * Builds the benchmark pages as raw PDF content-stream text and hands it to the test PDF writer. A
 * Words generator seeded from the page number feeds every varying choice on a page: the bar
 * heights, the heading and body words, the table cell words and the curve's points. The same
 * number therefore always yields the same page. OrdinaryDocument collects consecutively numbered
 * pages into one PDF.
 */
#include "bench/bench_documents.h"

#include <cstdint>
#include <vector>

namespace docleaf::bench {
namespace {

using testing::FilledRect;
using testing::FormatNumber;
using testing::PageSetup;
using testing::PdfString;
using testing::Rect;

// Lengths are in PDF points, and 72 is one inch, so text and table start an inch in from the left
// edge.
constexpr double kMargin = 72;
constexpr double kBodySize = 10;
constexpr double kLeading = 12.5;
// The body starts at y 676, and each of the 36 lines moves down 12.5 points before it is shown, so
// the last line sits at 676 - 36 * 12.5 = 226, just above the table's top rule at 210.
constexpr int kBodyLines = 36;
constexpr int kTableRows = 8;
constexpr int kTableColumns = 5;
constexpr int kBars = 8;

// A small deterministic generator: the same page number always gives the
// same page, on every machine.
class Words {
 public:
  // The seed is multiplied by an odd constant and then offset by one, so seed 0 still gives a
  // nonzero starting state.
  explicit Words(int seed) : state_(static_cast<uint32_t>(seed) * 2654435761u + 1u) {}

  std::string Line(size_t width) {
    static const char* const kWords[] = {
        "page",    "render",  "quality",   "folder",     "document", "the",   "of",
        "a",       "browse",  "image",     "resolution", "cache",    "host",  "reader",
        "picture", "scanned", "paragraph", "library",    "and",      "with",  "measured",
        "crop",    "box",     "long",      "side",       "pixels",   "every", "report",
        "figure",  "table",   "results",   "section",    "chapter",  "notes", "summary"};
    constexpr size_t kCount = sizeof kWords / sizeof kWords[0];
    std::string line;
    // Words are appended until the line reaches `width` characters, so a line can overshoot by up
    // to one word minus one character.
    while (line.size() < width) {
      if (!line.empty()) line += ' ';
      line += kWords[Next() % kCount];
    }
    return line;
  }

  // One of 1000 steps in [0, 0.999].
  double Fraction() { return static_cast<double>(Next() % 1000) / 1000.0; }

 private:
  // Shift-xor steps on 32 bits. The step is invertible, so a nonzero state never becomes zero.
  uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  uint32_t state_;
};

// An 18-point heading at y 700, then a dark gray body whose TL sets the leading that each '
// operator moves down before it shows its string.
std::string TextBlock(Words& words, int number) {
  std::string out = "0 g BT /F1 18 Tf " + FormatNumber(kMargin) + " 700 Td " +
                    PdfString("Section " + std::to_string(number) + ": " + words.Line(30)) +
                    " Tj ET\n";
  out += "0.15 g BT /F1 " + FormatNumber(kBodySize) + " Tf " + FormatNumber(kLeading) + " TL " +
         FormatNumber(kMargin) + " 676 Td\n";
  for (int line = 0; line < kBodyLines; ++line) out += PdfString(words.Line(92)) + " '\n";
  out += "ET\n";
  return out;
}

// A ruled table under the text, with a short word in every cell.
std::string Table(Words& words) {
  // Nine horizontal rules bound eight rows and six vertical rules bound five columns. Each column
  // is 468 / 5 = 93.6 points wide, and the table spans y 210 down to 210 - 8 * 16 = 82.
  const double top = 210, rowHeight = 16, width = 468;
  const double columnWidth = width / kTableColumns;
  std::string out = "0.4 w 0 G\n";
  for (int row = 0; row <= kTableRows; ++row) {
    const double y = top - row * rowHeight;
    out += FormatNumber(kMargin) + " " + FormatNumber(y) + " m " + FormatNumber(kMargin + width) +
           " " + FormatNumber(y) + " l S\n";
  }
  for (int column = 0; column <= kTableColumns; ++column) {
    const double x = kMargin + column * columnWidth;
    out += FormatNumber(x) + " " + FormatNumber(top) + " m " + FormatNumber(x) + " " +
           FormatNumber(top - kTableRows * rowHeight) + " l S\n";
  }
  out += "0 g BT /F1 8 Tf\n";
  for (int row = 0; row < kTableRows; ++row) {
    for (int column = 0; column < kTableColumns; ++column) {
      const double x = kMargin + column * columnWidth + 4;
      // A cell's word sits 4 points in from its left rule and 5 points above its lower rule. Tm
      // sets an absolute position, so the cells do not accumulate offsets the way Td would.
      const double y = top - (row + 1) * rowHeight + 5;
      out += "1 0 0 1 " + FormatNumber(x) + " " + FormatNumber(y) + " Tm " +
             PdfString(words.Line(10)) + " Tj\n";
    }
  }
  out += "ET\n";
  return out;
}

// A bar chart beside the heading: filled bars and a stroked curve.
std::vector<FilledRect> Bars(Words& words) {
  std::vector<FilledRect> bars;
  for (int i = 0; i < kBars; ++i) {
    // Bars are 12 points wide on an 18-point pitch from x 400, and each rises 10 to about 50
    // points from y 730. Their color runs from blue toward red across the row.
    const double x = 400 + i * 18;
    const double height = 10 + 40 * words.Fraction();
    bars.push_back(
        FilledRect{Rect{x, 730, x + 12, 730 + height}, 0.2 + 0.08 * i, 0.4, 0.8 - 0.08 * i});
  }
  return bars;
}

std::string Curve(Words& words) {
  std::string out = "1 w 0.8 0.1 0.1 RG 400 735 m\n";
  // Eight Bézier segments, each ending 18 points right of the last. The control points sit 12 and
  // 6 points before each end, and every y value falls between 735 and about 780.
  for (int i = 1; i <= kBars; ++i) {
    const double x = 400 + i * 18;
    out += FormatNumber(x - 12) + " " + FormatNumber(735 + 45 * words.Fraction()) + " " +
           FormatNumber(x - 6) + " " + FormatNumber(735 + 45 * words.Fraction()) + " " +
           FormatNumber(x) + " " + FormatNumber(735 + 45 * words.Fraction()) + " c\n";
  }
  return out + "S\n";
}

}  // namespace

PageSetup OrdinaryPage(int number) {
  Words words(number);
  PageSetup page = testing::Letter();
  // A pale band across the top 32 points of the 612 x 792 Letter page.
  page.fills.push_back(FilledRect{Rect{0, 760, 612, 792}, 0.9, 0.93, 1.0});
  for (const FilledRect& bar : Bars(words)) page.fills.push_back(bar);
  page.extraContent = TextBlock(words, number) + Table(words) + Curve(words);
  return page;
}

std::string OrdinaryDocument(int pageCount, int firstNumber) {
  std::vector<PageSetup> pages;
  pages.reserve(static_cast<size_t>(pageCount));
  for (int i = 0; i < pageCount; ++i) pages.push_back(OrdinaryPage(firstNumber + i));
  return testing::MakePdf(pages);
}

}  // namespace docleaf::bench
