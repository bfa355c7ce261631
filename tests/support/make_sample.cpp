// Writes examples/sample.pdf, the small document the demo browses.
// Usage: make_sample [output.pdf]
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "tests/support/pdf_writer.h"
#include "tests/support/temp_dir.h"

namespace {

using docleaf::testing::FilledRect;
using docleaf::testing::PageSetup;
using docleaf::testing::Rect;

// Turns a corner plus width and height into the two-corner Rect the writer expects; Box(72, 420,
// 200, 200, ...) covers x 72..272, y 420..620.
FilledRect Box(double x, double y, double w, double h, double r, double g, double b) {
  return {Rect{x, y, x + w, y + h}, r, g, b};
}

std::string Title(int number) { return "docleaf sample - page " + std::to_string(number); }

// A Letter page with a pale band across the top 100 points (y 692..792) and three coloured blocks
// below it.
PageSetup Blocks() {
  PageSetup page = docleaf::testing::Letter();
  page.fills = {Box(0, 692, 612, 100, 0.85, 0.9, 1), Box(72, 420, 200, 200, 0.9, 0.2, 0.2),
                Box(340, 420, 200, 200, 0.2, 0.7, 0.3), Box(72, 120, 468, 240, 0.2, 0.3, 0.8)};
  return page;
}

PageSetup Bars() {
  PageSetup page = docleaf::testing::A4Landscape();
  const double heights[] = {120, 260, 180, 340, 220};
  for (int i = 0; i < 5; ++i) {
    // Bar i starts at x 100 + 130i, so the fifth spans 620..710. Red rises from 0.1 to 0.9 and
    // blue falls from 0.9 to 0.1 across the bars.
    page.fills.push_back(Box(100 + i * 130, 80, 90, heights[i], 0.1 + 0.2 * i, 0.5, 0.9 - 0.2 * i));
  }
  page.fills.push_back(Box(80, 76, 680, 4, 0, 0, 0));
  return page;
}

// The orange frame lies outside the crop box, so a correct renderer never
// shows it.
PageSetup Cropped() {
  PageSetup page = docleaf::testing::Letter();
  page.cropBox = Rect{72, 144, 540, 648};
  page.fills = {Box(0, 0, 612, 792, 1, 0.6, 0), Box(72, 144, 468, 504, 1, 1, 0.85),
                Box(156, 240, 300, 300, 0.6, 0.2, 0.7)};
  return page;
}

PageSetup Grid() {
  PageSetup page = docleaf::testing::A4Landscape();
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 8; ++col) {
      // An 8 by 4 grid of 80 x 88 cells on a 92 by 100 point pitch. Red rises and blue falls
      // across the columns; green rises with the rows.
      page.fills.push_back(
          Box(60 + col * 92, 60 + row * 100, 80, 88, col / 7.0, row / 3.0, 1 - col / 7.0));
    }
  }
  return page;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string output = argc > 1 ? argv[1] : "examples/sample.pdf";
  std::vector<PageSetup> pages = {Blocks(), Bars(), Cropped(), Grid()};
  // Titles are numbered from 1, so the first page reads page 1.
  for (size_t i = 0; i < pages.size(); ++i) pages[i].text = Title(static_cast<int>(i + 1));
  try {
    // Any failure while building or writing is printed as one line on stderr and gives exit status
    // 1.
    docleaf::testing::WriteFile(output, docleaf::testing::MakePdf(pages));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_sample: %s\n", error.what());
    return 1;
  }
  return 0;
}
