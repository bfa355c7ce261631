/*
 * Builds PDF text in memory. PdfWriter numbers object bodies from 1 in the order they are reserved
 * or added. Finish() joins them behind a header, records each object's byte offset for the
 * cross-reference table, and ends with a trailer naming the catalog. MakePdf and MakeUniformPdf
 * share one layout: the font and resources objects, then the content streams, then the page tree
 * built by AddSubtree, then the catalog. Each /Pages node is reserved before its kids so they can
 * name it as parent, and its body is filled in once the kids have numbers. Finish() rejects any
 * number that was reserved but never set.
 */
#include "tests/support/pdf_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace docleaf::testing {
namespace {

std::string Ref(int id) { return std::to_string(id) + " 0 R"; }

// Binary bytes in the second line tell transfer tools the file is binary.
constexpr char kHeader[] = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";

// Recursively adds the /Pages node for `count` pages starting at index `first` and returns its
// object number.
int AddSubtree(PdfWriter& writer, int parentId, int first, int count, int fanout,
               const PageBodyFn& pageBody) {
  // Reserved before recursing so every kid can name this node as /Parent; the body is set only
  // after all kid numbers are known.
  const int id = writer.Reserve();
  // childSize becomes the smallest power of fanout that, times fanout, reaches count. For 250
  // pages at fanout 100 it is 100, giving kids of 100, 100 and 50 pages. For 0 pages the loop
  // below never runs, giving empty /Kids and /Count 0.
  long long childSize = 1;
  while (childSize * fanout < count) childSize *= fanout;

  std::string kids;
  const int end = first + count;
  for (int start = first; start < end; start += static_cast<int>(childSize)) {
    const int n = static_cast<int>(std::min<long long>(childSize, end - start));
    // At childSize 1 each slot is a single page, added as a leaf under this node; otherwise each
    // slot becomes a subtree of n pages.
    const int kid = childSize == 1 ? writer.Add(pageBody(start, id))
                                   : AddSubtree(writer, id, start, n, fanout, pageBody);
    if (!kids.empty()) kids += ' ';
    kids += Ref(kid);
  }

  std::string body = "<< /Type /Pages";
  // Only the root, called with parentId 0, leaves out /Parent.
  if (parentId != 0) body += " /Parent " + Ref(parentId);
  body += " /Kids [" + kids + "] /Count " + std::to_string(count) + " >>";
  writer.Set(id, std::move(body));
  return id;
}

std::string PageDictionary(const PageSetup& page, int parentId, int contentId, int resourcesId) {
  std::string body = "<< /Type /Page /Parent " + Ref(parentId);
  body += " /MediaBox " + FormatRect(page.mediaBox);
  // /CropBox appears only when set, and /Rotate only when non-zero. Both boxes are written exactly
  // as given, without normalising.
  if (page.cropBox) body += " /CropBox " + FormatRect(*page.cropBox);
  if (page.rotate != 0) body += " /Rotate " + std::to_string(page.rotate);
  body += " /Resources " + Ref(resourcesId);
  body += " /Contents " + Ref(contentId);
  if (!page.extraPageEntries.empty()) body += " " + page.extraPageEntries;
  body += " >>";
  return body;
}

// Font and resources shared by every page of a document.
int AddStandardResources(PdfWriter& writer) {
  const int font = writer.Add(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  return writer.Add("<< /Font << /F1 " + Ref(font) + " >> >>");
}

std::string FinishWithPages(PdfWriter& writer, int pagesId) {
  const int catalog = writer.Add("<< /Type /Catalog /Pages " + Ref(pagesId) + " >>");
  return writer.Finish(catalog);
}

// Puts the smaller coordinate first on each axis, so {10, 50, 0, 20} becomes {0, 20, 10, 50}.
Rect Normalised(const Rect& r) {
  return {std::min(r.x1, r.x2), std::min(r.y1, r.y2), std::max(r.x1, r.x2), std::max(r.y1, r.y2)};
}

}  // namespace

// An object number is the slot's 1-based position in bodies_; a new slot starts unset.
int PdfWriter::Reserve() {
  bodies_.emplace_back();
  return static_cast<int>(bodies_.size());
}

void PdfWriter::Set(int id, std::string body) {
  // Set may replace a body that was already set.
  if (id < 1 || id > static_cast<int>(bodies_.size())) throw std::out_of_range("no such object");
  bodies_[id - 1] = std::move(body);
}

int PdfWriter::Add(std::string body) {
  const int id = Reserve();
  Set(id, std::move(body));
  return id;
}

int PdfWriter::AddStream(const std::string& dictEntries, const std::string& data) {
  // /Length counts only the data bytes; the newline before endstream is not included.
  std::string body = "<< /Length " + std::to_string(data.size());
  if (!dictEntries.empty()) body += " " + dictEntries;
  body += " >>\nstream\n" + data + "\nendstream";
  return Add(std::move(body));
}

std::string PdfWriter::Finish(int catalogId) const {
  std::string out = kHeader;
  std::vector<size_t> offsets;
  offsets.reserve(bodies_.size());
  for (size_t i = 0; i < bodies_.size(); ++i) {
    if (!bodies_[i]) throw std::logic_error("object " + std::to_string(i + 1) + " never set");
    offsets.push_back(out.size());
    // The offset recorded just before each object is what its xref entry points at.
    out += std::to_string(i + 1) + " 0 obj\n" + *bodies_[i] + "\nendobj\n";
  }

  const size_t xref = out.size();
  // /Size also counts the free entry for object 0, so n objects give n + 1.
  const std::string size = std::to_string(bodies_.size() + 1);
  out += "xref\n0 " + size + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char entry[21];
    // Each xref entry must be exactly 20 bytes (10-digit offset, space, 5-digit generation, space,
    // n, space, newline). The buffer has 21 bytes to leave room for snprintf's terminator.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    out += entry;
  }
  out += "trailer\n<< /Size " + size + " /Root " + Ref(catalogId) + " >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

int AddPageTree(PdfWriter& writer, int pageCount, const PageBodyFn& pageBody, int fanout) {
  // A negative page count becomes an empty tree. Fanout is raised to at least 2, because at fanout
  // 1 the childSize loop in AddSubtree would never end for more than one page.
  return AddSubtree(writer, 0, 0, std::max(pageCount, 0), std::max(fanout, 2), pageBody);
}

std::string FormatNumber(double value) {
  // Whole numbers under 1e15 print without a decimal point; the bound keeps the cast inside long
  // long.
  if (value == std::floor(value) && std::fabs(value) < 1e15) {
    return std::to_string(static_cast<long long>(value));
  }
  char buffer[64];
  // Other values get four decimals with trailing zeros trimmed: 500.5 gives "500.5000", then
  // "500.5"; 0.00001 gives "0.0000", then "0.", then "0".
  std::snprintf(buffer, sizeof buffer, "%.4f", value);
  std::string text = buffer;
  text.erase(text.find_last_not_of('0') + 1);
  if (text.back() == '.') text.pop_back();
  return text;
}

std::string FormatRect(const Rect& r) {
  return "[" + FormatNumber(r.x1) + " " + FormatNumber(r.y1) + " " + FormatNumber(r.x2) + " " +
         FormatNumber(r.y2) + "]";
}

std::string PdfString(const std::string& text) {
  std::string out = "(";
  for (unsigned char c : text) {
    // Parentheses and backslashes get a backslash. Bytes outside printable ASCII become
    // three-digit octal escapes, e.g. byte 0xE9 becomes \351.
    if (c == '(' || c == ')' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c > 0x7e) {
      char octal[5];
      std::snprintf(octal, sizeof octal, "\\%03o", c);
      out += octal;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + ")";
}

std::string PageContent(const PageSetup& page) {
  std::string out;
  for (const FilledRect& fill : page.fills) {
    const Rect& r = fill.rect;
    // The re operator takes a corner plus width and height, so the two-corner Rect is converted
    // here; an inverted Rect gives negative sizes.
    out += FormatNumber(fill.r) + " " + FormatNumber(fill.g) + " " + FormatNumber(fill.b) +
           " rg " + FormatNumber(r.x1) + " " + FormatNumber(r.y1) + " " +
           FormatNumber(r.x2 - r.x1) + " " + FormatNumber(r.y2 - r.y1) + " re f\n";
  }
  if (!page.text.empty()) {
    const Rect box = Normalised(VisibleBox(page));
    const double size = page.textSize;
    // The text baseline starts one font size in from the left edge and two sizes below the top of
    // the normalised visible box.
    out += "0 g BT /F1 " + FormatNumber(size) + " Tf " + FormatNumber(box.x1 + size) + " " +
           FormatNumber(box.y2 - 2 * size) + " Td " + PdfString(page.text) + " Tj ET\n";
  }
  out += page.extraContent;
  return out;
}

std::string MakePdf(const std::vector<PageSetup>& pages) {
  PdfWriter writer;
  const int resources = AddStandardResources(writer);
  std::vector<int> contents;
  contents.reserve(pages.size());
  // Content streams get their numbers before the page tree is built, so each page dictionary can
  // refer to its own stream.
  for (const PageSetup& page : pages) contents.push_back(writer.AddStream("", PageContent(page)));

  const int root = AddPageTree(writer, static_cast<int>(pages.size()), [&](int index, int parent) {
    return PageDictionary(pages[index], parent, contents[index], resources);
  });
  return FinishWithPages(writer, root);
}

std::string MakeUniformPdf(int pageCount, const PageSetup& page) {
  PdfWriter writer;
  const int resources = AddStandardResources(writer);
  const int content = writer.AddStream("", PageContent(page));
  // Every page refers to the same content stream and resources object, so only the /Page
  // dictionaries grow with the page count.
  const int root = AddPageTree(writer, pageCount, [&](int, int parent) {
    return PageDictionary(page, parent, content, resources);
  });
  return FinishWithPages(writer, root);
}

std::string MakeEmptyDocumentPdf() {
  PdfWriter writer;
  // With zero pages the callback is never called, so it only has to compile.
  const int root = AddPageTree(writer, 0, [](int, int) { return std::string(); });
  return FinishWithPages(writer, root);
}

PageSetup Letter() { return PageSetup{}; }

PageSetup A4Portrait() {
  PageSetup page;
  page.mediaBox = {0, 0, 595, 842};
  return page;
}

PageSetup A4Landscape() {
  PageSetup page;
  page.mediaBox = {0, 0, 842, 595};
  return page;
}

Rect VisibleBox(const PageSetup& page) { return page.cropBox.value_or(page.mediaBox); }

FilledRect FillVisible(const PageSetup& page, double r, double g, double b) {
  return {Normalised(VisibleBox(page)), r, g, b};
}

PageSetup SolidPage(PageSetup page, double r, double g, double b) {
  page.fills.push_back(FillVisible(page, r, g, b));
  return page;
}

PageSetup RedLetter() { return SolidPage(Letter(), 1, 0, 0); }

std::vector<uint8_t> ToBytes(const std::string& pdf) { return {pdf.begin(), pdf.end()}; }

}  // namespace docleaf::testing
