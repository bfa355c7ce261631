// Damaged and extreme documents, each taken through everything the host
// does with a folder: stat, list, directory-exists, and for every page
// exists, stat, open and read. Every file gets one of the library's three
// answers (the loader refuses it with a message, a page renders at 2560
// pixels on its long side, or a page "did not render"), never a crash, and
// under AddressSanitizer never a leak.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tests/stress/driver_session.h"
#include "tests/support/hostile_pdfs.h"
#include "tests/support/jpeg_decode.h"
#include "tests/support/pdf_writer.h"
#include "tests/support/temp_dir.h"

namespace docleaf::stress {
namespace {

using host::Url;
using testing::Rgb;

// How one page answers: its image size, or {0, 0} when it does not render.
struct PageAnswer {
  int width = 0;
  int height = 0;
  bool renders() const { return width > 0; }
};

constexpr PageAnswer kNoRender{0, 0};
constexpr PageAnswer kLetter{1978, 2560};  // 612 x 792 pt
constexpr PageAnswer kSquare{2560, 2560};

constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kWhite{255, 255, 255};

constexpr char kNotReadable[] = "\"%s\": not a readable PDF";
constexpr char kNoPages[] = "\"%s\": no pages";
constexpr char kEmptyFile[] = "Refusing \"%s\", size 0 bytes";

struct HostileCase {
  std::string name;
  // The loader's message, with %s for the path; null when the document loads.
  const char* refusal = nullptr;
  std::vector<PageAnswer> pages;
  // Colour at the centre of every page that renders, when it is known.
  std::optional<Rgb> centre;
};

HostileCase Refused(std::string name, const char* message) {
  return {std::move(name), message, {}, std::nullopt};
}

// Test names already say which row failed; the bytes of the row say nothing.
void PrintTo(const HostileCase& row, std::ostream* out) { *out << row.name; }

HostileCase Loads(std::string name, std::vector<PageAnswer> pages,
                  std::optional<Rgb> centre = std::nullopt) {
  return {std::move(name), nullptr, std::move(pages), centre};
}

// What the library answers for each document of the hostile set. Which
// damage poppler repairs (a wrong startxref, a missing %%EOF) and which
// boxes it normalises (inverted, negative, missing) is poppler's call; the
// library's job is to pass that on faithfully and to refuse a crop box
// without area rather than render it.
const std::vector<HostileCase>& Cases() {
  static const std::vector<HostileCase> cases = {
      Refused("empty_file", kEmptyFile),
      Refused("not_a_pdf", kNotReadable),
      Refused("header_only", kNotReadable),
      Refused("truncated_half", kNotReadable),
      Refused("truncated_before_xref", kNotReadable),
      Loads("truncated_missing_eof", {kLetter, kLetter, kLetter}, kRed),
      Refused("garbage_after_header", kNotReadable),
      Refused("garbage_in_middle", kNoPages),
      Loads("broken_xref_offsets", {kLetter, kLetter, kLetter}, kRed),
      Loads("wrong_startxref", {kLetter, kLetter, kLetter}, kRed),
      Refused("no_xref_or_trailer", kNotReadable),
      Refused("count_claims_million", kNoPages),
      Loads("count_too_small", {kLetter}, kRed),
      Refused("count_negative", kNoPages),
      Loads("page_tree_loop", {kLetter, kNoRender}, kWhite),
      Refused("catalog_without_pages", kNoPages),
      Loads("huge_media_box", {kSquare}, kRed),
      Loads("absurd_media_box", {kSquare}, kRed),
      Loads("tiny_media_box", {kSquare}, kRed),
      Loads("tall_thin_media_box", {{1, 2560}}, kRed),
      Loads("wide_flat_media_box", {{2560, 1}}, kRed),
      Loads("zero_area_media_box", {kLetter}, kWhite),
      Loads("zero_width_media_box", {kNoRender}),
      Loads("negative_media_box", {kLetter}, kRed),
      Loads("inverted_media_box", {kLetter}, kRed),
      Loads("crop_box_outside_media_box", {kNoRender}),
      Loads("crop_box_overhanging_media_box", {{2560, 1656}}),
      Loads("zero_area_crop_box", {kNoRender}),
      Loads("inverted_crop_box", {{1707, 2560}}, kRed),
      Loads("non_numeric_media_box", {kLetter}, kWhite),
      Loads("short_media_box", {kLetter}, kWhite),
      Loads("media_box_not_an_array", {kLetter}, kWhite),
      Loads("subnormal_media_box", {kNoRender}),
      Loads("missing_media_box", {kLetter}, kWhite),
      Loads("rotate_45", {kLetter}, kRed),
      Loads("rotate_negative_90", {{2560, 1978}}, kRed),
      Loads("rotate_huge", {kLetter}, kRed),
      Loads("enormous_image", {kLetter}),
      Loads("image_declared_2147483647_square", {kLetter}, kWhite),
      Loads("deep_q_nesting", {kLetter}, kRed),
      Loads("unbalanced_restores", {kLetter}, kWhite),
      Loads("deep_array_in_content", {kLetter}, kWhite),
      Loads("deep_array_in_page", {kLetter}, kRed),
      Loads("deep_dict_in_page", {kLetter}, kRed),
      Loads("dangling_contents", {kLetter}, kWhite),
      Loads("contents_not_a_stream", {kNoRender}),
  };
  return cases;
}

// An image whose declared size overflows every buffer computed from it,
// while the stream holds three bytes. Renders quickly, unlike the set's
// 100000 x 100000 image, which poppler spends tens of seconds on.
std::string ImageDeclaredAtIntMax() {
  testing::PdfWriter writer;
  const int pages = writer.Reserve();
  const int image = writer.AddStream(
      "/Type /XObject /Subtype /Image /Width 2147483647 /Height 2147483647 "
      "/ColorSpace /DeviceRGB /BitsPerComponent 8",
      std::string("\x00\xff\x00", 3));
  const int content = writer.AddStream("", "q 612 0 0 792 0 0 cm /Im1 Do Q");
  const std::string pagesRef = std::to_string(pages) + " 0 R";
  const int page = writer.Add("<< /Type /Page /Parent " + pagesRef +
                              " /MediaBox [0 0 612 792] /Resources << /XObject << /Im1 " +
                              std::to_string(image) + " 0 R >> >> /Contents " +
                              std::to_string(content) + " 0 R >>");
  writer.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  return writer.Finish(writer.Add("<< /Type /Catalog /Pages " + pagesRef + " >>"));
}

struct Document {
  std::string bytes;
  bool slowToRender = false;
};

std::optional<Document> DocumentNamed(const std::string& name) {
  if (name == "image_declared_2147483647_square") return Document{ImageDeclaredAtIntMax()};
  for (testing::HostilePdf& pdf : testing::HostilePdfs()) {
    if (pdf.name == name) return Document{std::move(pdf.bytes), pdf.slowToRender};
  }
  return std::nullopt;
}

std::string WithPath(const char* format, const std::string& path) {
  std::vector<char> text(std::snprintf(nullptr, 0, format, path.c_str()) + 1);
  std::snprintf(text.data(), text.size(), format, path.c_str());
  return text.data();
}

std::string DidNotRender(int pageNumber, const std::string& path) {
  return "Page " + std::to_string(pageNumber) + " of \"" + path + "\" did not render";
}

class HostileTest : public ::testing::TestWithParam<HostileCase> {
 protected:
  void SetUp() override {
    std::optional<Document> document = DocumentNamed(GetParam().name);
    ASSERT_TRUE(document.has_value()) << "no document named " << GetParam().name;
    slowToRender_ = document->slowToRender;
    path_ = directory_.Write(GetParam().name + ".pdf", document->bytes);
  }

  void TearDown() override {
    EXPECT_EQ(session_.files().OpenHandles(), 0);
    EXPECT_EQ(session_.files().BadCloses(), 0);
    EXPECT_EQ(session_.files().Count(host::FileCall::Close),
              session_.files().Count(host::FileCall::Open));
  }

  host::Instance& instance() { return session_.instance(); }
  Url Folder() const { return Url::ForPage(path_); }
  Url Page(int pageNumber) const { return Url::ForPage(path_, PageName(pageNumber)); }

  // Each attempt loads again, since a refusal is not remembered, and each
  // load tells why once.
  void ExpectRefusedEverywhere(const char* refusal) {
    EXPECT_FALSE(instance().GetDirectory(Folder()).has_value());
    EXPECT_FALSE(instance().DirectoryExists(Folder()));
    EXPECT_FALSE(instance().Exists(Page(1)));
    STAT_STRUCTURE status{};
    EXPECT_EQ(instance().Stat(Page(1), &status), -1);
    EXPECT_EQ(instance().Open(Page(1)), nullptr);
    const std::string message = WithPath(refusal, path_);
    EXPECT_EQ(session_.FailureLines(), std::vector<std::string>(5, message));
  }

  void ExpectPage(int pageNumber, const PageAnswer& answer, const std::optional<Rgb>& centre) {
    SCOPED_TRACE("page " + std::to_string(pageNumber));
    session_.host().ClearLogs();
    EXPECT_TRUE(instance().Exists(Page(pageNumber)));
    STAT_STRUCTURE status{};
    const int32_t statAnswer = instance().Stat(Page(pageNumber), &status);
    void* context = instance().Open(Page(pageNumber));
    if (!answer.renders()) {
      EXPECT_EQ(statAnswer, -1);
      EXPECT_EQ(context, nullptr);
      if (context) instance().Close(context);
      // The failure is not cached: the stat and the open each tried again.
      EXPECT_EQ(session_.FailureLines(),
                std::vector<std::string>(2, DidNotRender(pageNumber, path_)));
      return;
    }
    ASSERT_NE(context, nullptr) << ::testing::PrintToString(session_.FailureLines());
    instance().Close(context);
    EXPECT_EQ(statAnswer, 0);
    EXPECT_EQ(status.isRegular, 1);
    const auto bytes = instance().ReadFile(Page(pageNumber));
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(static_cast<uint64_t>(bytes->size()), status.size);
    const auto image = testing::DecodeJpeg(*bytes);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, answer.width);
    EXPECT_EQ(image->height, answer.height);
    EXPECT_EQ(image->warnings, 0);
    if (centre) {
      const Rgb actual = image->AverageColour({image->width / 2 - 2, image->height / 2 - 2, 5, 5});
      EXPECT_TRUE(testing::ColourNear(actual, *centre, 16)) << "centre is " << Describe(actual);
    }
    EXPECT_EQ(session_.FailureLines(), std::vector<std::string>{});
  }

  DriverSession session_;
  testing::TempDir directory_;
  std::string path_;
  bool slowToRender_ = false;
};

TEST_P(HostileTest, AnswersAsTheLibraryDocuments) {
  const HostileCase& expected = GetParam();

  // A folder's status needs only the host's stat of the file, whatever it holds.
  STAT_STRUCTURE status{};
  EXPECT_EQ(instance().Stat(Folder(), &status), 0);
  EXPECT_EQ(status.isDirectory, 1);

  if (expected.refusal) return ExpectRefusedEverywhere(expected.refusal);

  const auto listing = instance().GetDirectory(Folder());
  ASSERT_TRUE(listing.has_value()) << ::testing::PrintToString(session_.FailureLines());
  std::vector<std::string> labels, wanted;
  for (const host::ListedEntry& entry : *listing) labels.push_back(entry.label);
  const int pageCount = static_cast<int>(expected.pages.size());
  for (int page = 1; page <= pageCount; ++page) wanted.push_back(PageName(page));
  EXPECT_EQ(labels, wanted);
  EXPECT_TRUE(instance().DirectoryExists(Folder()));

  // Poppler takes tens of seconds over these whatever the resolution.
  if (!slowToRender_) {
    for (int page = 1; page <= pageCount; ++page) {
      ExpectPage(page, expected.pages[page - 1], expected.centre);
    }
  }

  session_.host().ClearLogs();
  EXPECT_FALSE(instance().Exists(Page(pageCount + 1)));
  EXPECT_EQ(instance().Open(Page(pageCount + 1)), nullptr);
  EXPECT_EQ(session_.FailureLines(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Table, HostileTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                           return info.param.name;
                         });

// A document added to the hostile set must get its expected answer here too.
TEST(HostileTable, CoversEveryHostileDocument) {
  std::set<std::string> covered;
  for (const HostileCase& row : Cases()) covered.insert(row.name);
  for (const testing::HostilePdf& pdf : testing::HostilePdfs()) {
    EXPECT_EQ(covered.count(pdf.name), 1u) << pdf.name;
  }
}

}  // namespace
}  // namespace docleaf::stress
