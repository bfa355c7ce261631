// Page files as the host reads them: open, read, seek, length, position and
// close, through the instance's call table of the loaded library.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tests/files/addon_fixture.h"
#include "tests/support/jpeg_decode.h"
#include "tests/support/page_name.h"

namespace docleaf::files_test {
namespace {

using docleaf::host::FileCall;
using docleaf::testing::ColourNear;
using docleaf::testing::DecodeJpeg;
using docleaf::testing::MakePdf;
using docleaf::testing::PageSetup;
using docleaf::testing::Rgb;

// kInt64Max and kInt64Min are the extreme offsets that several seek cases below expect to be
// refused, with the position left where it was.
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
// Buffers are filled with kUntouched so that any byte the add-on writes outside the count it
// answers stands out against the fill.
constexpr uint8_t kUntouched = 0xEE;

// Closes what the test opened even when an assertion ends it early.
class OpenPage {
 public:
  // Opens at construction; context_ stays null when Open refuses the URL, and the destructor then
  // closes nothing.
  OpenPage(docleaf::host::Instance& vfs, const docleaf::host::Url& url)
      : vfs_(vfs), context_(vfs.Open(url)) {}
  ~OpenPage() {
    if (context_) vfs_.Close(context_);
  }
  OpenPage(const OpenPage&) = delete;
  OpenPage& operator=(const OpenPage&) = delete;

  void* get() const { return context_; }
  // Hands the context to Close once: clearing context_ first keeps the destructor from closing it
  // a second time, and the caller gets Close's own answer to check.
  bool Close() {
    void* context = context_;
    context_ = nullptr;
    return vfs_.Close(context);
  }

 private:
  docleaf::host::Instance& vfs_;
  void* context_;
};

// The rest of an open page file, in reads of `chunk` bytes.
std::vector<uint8_t> ReadToEnd(docleaf::host::Instance& vfs, void* context, size_t chunk) {
  // Stops at the first answer of 0 or less, so both end of file and an error end the loop; only
  // the positive count is appended, so a short last read adds just its bytes.
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> buffer(chunk);
  for (;;) {
    const int64_t got = vfs.Read(context, buffer.data(), buffer.size());
    if (got <= 0) break;
    bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + got);
  }
  return bytes;
}

// ---------------------------------------------------------------------------
// Opening

TEST_F(AddonTest, FirstPageOfOnePagePdfOpensAsTheWholeJpeg) {
  const std::string pdf = WritePdf("one.pdf", MakePdf({docleaf::testing::RedLetter()}));
  OpenPage page(vfs(), PageUrl(pdf, "0001.jpg"));
  ASSERT_NE(page.get(), nullptr);
  // The load reads the PDF and lets go of it, so only the page context remains open, not a host
  // file handle.
  EXPECT_EQ(files().OpenHandles(), 0) << "the PDF file stays open after the load";
  EXPECT_EQ(vfs().GetPosition(page.get()), 0);

  // After reading everything in 4096-byte pieces, the position must equal the count read and the
  // length must match what came out.
  const std::vector<uint8_t> bytes = ReadToEnd(vfs(), page.get(), 4096);
  EXPECT_EQ(vfs().GetLength(page.get()), static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(vfs().GetPosition(page.get()), static_cast<int64_t>(bytes.size()));
  const auto image = DecodeJpeg(bytes);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->height, kLongSide);
  EXPECT_NEAR(image->width, 1978, 1);  // 612 / 792 of the long side
  EXPECT_TRUE(ColourNear(image->AverageColour(), Rgb{255, 0, 0}, 8));
  EXPECT_TRUE(page.Close());
}

TEST_F(AddonTest, PageBeyondTheLastOpensAsNullWithoutMessage) {
  // Page 2 of a one-page PDF: Open answers null, and the test requires that no log line and no
  // open handle remain.
  const std::string pdf = WritePdf("one.pdf", MakePdf({Strip(0, 0, 1)}));
  EXPECT_EQ(vfs().Open(PageUrl(pdf, "0002.jpg")), nullptr);
  EXPECT_TRUE(LogTexts().empty());
  EXPECT_EQ(files().OpenHandles(), 0);
}

TEST_F(AddonTest, NamesThatAreNoPageOpenAsNullWithoutAskingTheHost) {
  const std::string pdf = WritePdf("one.pdf", MakePdf({Strip(0, 0, 1)}));
  // Each name must be refused from its text alone: four digits, no sign, lowercase .jpg, nothing
  // before or after, page 0001 or later; 2147483649 lies past the 32-bit signed range.
  const char* const names[] = {"1.jpg",     "0000.jpg",  "0001.JPG",      "",
                               "00001.jpg", "0001.jpeg", "0001.jpg ",     " 0001.jpg",
                               "+001.jpg",  "0001",      "0001.png",      "0001.jpg/",
                               "-001.jpg",  "0001.jpgx", "2147483649.jpg"};
  for (const char* name : names) {
    SCOPED_TRACE(std::string("name \"") + name + "\"");
    // Called each round so that TotalCalls and the log belong to this name only; any host call
    // here means the add-on asked before rejecting the name.
    ForgetHistory();
    EXPECT_EQ(vfs().Open(PageUrl(pdf, name)), nullptr);
    EXPECT_EQ(files().TotalCalls(), 0);
    EXPECT_TRUE(LogTexts().empty());
  }
}

TEST_F(AddonTest, NullContextIsRefusedByEveryFileOperation) {
  uint8_t buffer[16];
  // The fill lets the last check see whether a refused Read wrote into the buffer.
  std::fill(std::begin(buffer), std::end(buffer), kUntouched);
  EXPECT_EQ(vfs().Read(nullptr, buffer, sizeof buffer), -1);
  // Even a zero-byte read answers -1 on a null context, not 0.
  EXPECT_EQ(vfs().Read(nullptr, buffer, 0), -1);
  EXPECT_EQ(vfs().Seek(nullptr, 0, 0), -1);
  EXPECT_EQ(vfs().Seek(nullptr, 0, 2), -1);
  EXPECT_EQ(vfs().GetLength(nullptr), -1);
  EXPECT_EQ(vfs().GetPosition(nullptr), -1);
  // Close differs from the others: a null context is not an error for it and answers true.
  EXPECT_TRUE(vfs().Close(nullptr));
  EXPECT_TRUE(std::all_of(std::begin(buffer), std::end(buffer),
                          [](uint8_t byte) { return byte == kUntouched; }));
  // No operation on a null context may reach the file service.
  EXPECT_EQ(files().TotalCalls(), 0);
}

// ---------------------------------------------------------------------------
// Seeking and reading

// Offsets, sizes and expected answers, worked out from the page file's length.
using FromLength = int64_t (*)(int64_t length);

// Each function maps the page length to an amount, so one table serves any JPEG size; for length
// 5001, Half is 2500, RestFromHalf 2501 and BeyondEndFromHalf 2502.
int64_t Zero(int64_t) { return 0; }
int64_t One(int64_t) { return 1; }
int64_t Three(int64_t) { return 3; }
int64_t Five(int64_t) { return 5; }
int64_t Seven(int64_t) { return 7; }
int64_t Ten(int64_t) { return 10; }
int64_t Hundred(int64_t) { return 100; }
int64_t MinusOne(int64_t) { return -1; }
int64_t Half(int64_t length) { return length / 2; }
int64_t HalfPlusFive(int64_t length) { return length / 2 + 5; }
int64_t HalfPlusSeven(int64_t length) { return length / 2 + 7; }
int64_t MinusHalf(int64_t length) { return -(length / 2); }
int64_t MinusHalfMinusOne(int64_t length) { return -(length / 2) - 1; }
int64_t Length(int64_t length) { return length; }
int64_t LengthMinusOne(int64_t length) { return length - 1; }
int64_t LengthMinusThree(int64_t length) { return length - 3; }
int64_t LengthPlusOne(int64_t length) { return length + 1; }
int64_t LengthPlusHundred(int64_t length) { return length + 100; }
int64_t RestFromHalf(int64_t length) { return length - length / 2; }
// One byte more than remains after Half, so a whence-1 seek by it from Half lands one byte past
// the end.
int64_t BeyondEndFromHalf(int64_t length) { return length - length / 2 + 1; }
int64_t NegatedLength(int64_t length) { return -length; }
int64_t NegatedLengthMinusOne(int64_t length) { return -length - 1; }
int64_t Largest(int64_t) { return kInt64Max; }
int64_t Smallest(int64_t) { return kInt64Min; }
// Read sizes travel as unsigned 64-bit numbers; these two have the top bit set.
int64_t TopBitOnly(int64_t) { return kInt64Min; }
// Cast to uint64_t, AllBits becomes 2^64 - 1 and TopBitOnly 2^63; the table expects both reads to
// answer 0 and leave the position unchanged.
int64_t AllBits(int64_t) { return -1; }

// A refused seek answers -1.
const FromLength kFails = &MinusOne;

enum class Kind { kSeek, kRead };

// One action on the open page; its amount is worked out only once the length is known.
struct Step {
  Kind kind;
  FromLength amount;  // seek offset, or read size
  int whence;         // seeks only
};

Step SeekBy(FromLength offset, int whence) { return {Kind::kSeek, offset, whence}; }
Step ReadOf(FromLength size) { return {Kind::kRead, size, 0}; }

// One row: seek to start with whence 0, apply step, then compare the answer and the new position
// with the values these functions give for the same length.
struct SeekReadCase {
  const char* name;
  FromLength start;  // position before the step
  Step step;
  FromLength answer;
  FromLength positionAfter;
};

// Rows that fail list their start again as positionAfter, since a refused seek must not move; a
// successful seek answers the new absolute position. By these rows whence 3 and -1 behave like
// whence 0.
const SeekReadCase kSeekReadCases[] = {
    {"whence 0 to the middle", Zero, SeekBy(Half, 0), Half, Half},
    {"whence 0 to the end", Zero, SeekBy(Length, 0), Length, Length},
    {"whence 0 back to the start", Half, SeekBy(Zero, 0), Zero, Zero},
    {"whence 0, offset -1", Half, SeekBy(MinusOne, 0), kFails, Half},
    {"whence 0, length + 1", Half, SeekBy(LengthPlusOne, 0), kFails, Half},
    {"whence 0, largest offset", Half, SeekBy(Largest, 0), kFails, Half},
    {"whence 1 forward", Half, SeekBy(Five, 1), HalfPlusFive, HalfPlusFive},
    {"whence 1 back to the start", Half, SeekBy(MinusHalf, 1), Zero, Zero},
    {"whence 1 to the end", Half, SeekBy(RestFromHalf, 1), Length, Length},
    {"whence 1 below the start", Half, SeekBy(MinusHalfMinusOne, 1), kFails, Half},
    {"whence 1 past the end", Half, SeekBy(BeyondEndFromHalf, 1), kFails, Half},
    {"whence 1, largest offset at the start", Zero, SeekBy(Largest, 1), kFails, Zero},
    {"whence 1, largest offset in the middle", Half, SeekBy(Largest, 1), kFails, Half},
    {"whence 1, largest offset at the end", Length, SeekBy(Largest, 1), kFails, Length},
    {"whence 1, smallest offset", Half, SeekBy(Smallest, 1), kFails, Half},
    {"whence 2, offset 0", Zero, SeekBy(Zero, 2), Length, Length},
    {"whence 2, negated length", Half, SeekBy(NegatedLength, 2), Zero, Zero},
    {"whence 2, offset -1", Zero, SeekBy(MinusOne, 2), LengthMinusOne, LengthMinusOne},
    {"whence 2, offset 1", Half, SeekBy(One, 2), kFails, Half},
    {"whence 2, negated length - 1", Half, SeekBy(NegatedLengthMinusOne, 2), kFails, Half},
    {"whence 2, largest offset", Half, SeekBy(Largest, 2), kFails, Half},
    {"whence 2, smallest offset", Half, SeekBy(Smallest, 2), kFails, Half},
    {"whence 3 is absolute", Half, SeekBy(Five, 3), Five, Five},
    {"whence 3, offset -1", Half, SeekBy(MinusOne, 3), kFails, Half},
    {"whence 3, length + 1", Half, SeekBy(LengthPlusOne, 3), kFails, Half},
    {"whence -1 is absolute", Half, SeekBy(Seven, -1), Seven, Seven},
    {"read of 0 bytes at the start", Zero, ReadOf(Zero), Zero, Zero},
    {"read of 7 bytes in the middle", Half, ReadOf(Seven), Seven, HalfPlusSeven},
    {"read of more than the file", Zero, ReadOf(LengthPlusHundred), Length, Length},
    {"read of more than remains", LengthMinusThree, ReadOf(Hundred), Three, Length},
    {"read at the end", Length, ReadOf(Ten), Zero, Length},
    {"read of the whole file at the end", Length, ReadOf(Length), Zero, Length},
    {"read size with only the top bit set", Half, ReadOf(TopBitOnly), Zero, Half},
    {"read size with every bit set", Zero, ReadOf(AllBits), Zero, Zero},
};

// Runs the read of `step` into a guarded buffer and checks that exactly the
// answered number of bytes arrived, and that they are the page's bytes from
// `start` on.
int64_t ReadAndCheck(docleaf::host::Instance& vfs, void* context, uint64_t size, int64_t start,
                     const std::vector<uint8_t>& page) {
  // room caps the buffer at the page length plus 200, so sizes such as 2^63 allocate no more than
  // that; a read that stops at the page's end fits, e.g. start 0, length 5000, size 5100 gives
  // room 5100 and got 5000.
  const size_t room = static_cast<size_t>(std::min<uint64_t>(size, page.size() + 200));
  // 16 guard bytes beyond room catch a read that writes past what it answers.
  std::vector<uint8_t> buffer(room + 16, kUntouched);
  const int64_t got = vfs.Read(context, buffer.data(), static_cast<size_t>(size));
  // A -1 answer counts as nothing copied, so the guard check then covers the whole buffer.
  const size_t copied = got > 0 ? static_cast<size_t>(got) : 0;
  // When got exceeds room the byte checks are skipped; the caller's comparison of the answer
  // already fails then.
  if (copied <= room) {
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + copied, page.begin() + start))
        << "the bytes read are not the page's bytes at the position";
    EXPECT_TRUE(std::all_of(buffer.begin() + copied, buffer.end(), [](uint8_t byte) {
      return byte == kUntouched;
    })) << "bytes written past the answered count";
  }
  return got;
}

TEST_F(AddonTest, SeekAndReadAnswerEachCaseAndKeepThePositionInRange) {
  const std::string pdf = WritePdf("strip.pdf", MakePdf({Strip(0.2, 0.6, 0.3)}));
  const std::vector<uint8_t> page = ReadPage(pdf, "0001.jpg");
  ASSERT_GT(page.size(), 64u);
  const int64_t length = static_cast<int64_t>(page.size());

  for (const SeekReadCase& c : kSeekReadCases) {
    SCOPED_TRACE(c.name);
    OpenPage open(vfs(), PageUrl(pdf, "0001.jpg"));
    ASSERT_NE(open.get(), nullptr);
    ASSERT_EQ(vfs().GetLength(open.get()), length);
    // Each case first reaches its start with an absolute seek; the ASSERT ends the test if that
    // already goes wrong, rather than let every later case be judged from a wrong position.
    const int64_t start = c.start(length);
    ASSERT_EQ(vfs().Seek(open.get(), start, 0), start);

    const int64_t amount = c.step.amount(length);
    // Seek answers are compared as they come; read answers pass through ReadAndCheck, which also
    // checks the delivered bytes and the guard.
    const int64_t answer =
        c.step.kind == Kind::kSeek
            ? vfs().Seek(open.get(), amount, c.step.whence)
            : ReadAndCheck(vfs(), open.get(), static_cast<uint64_t>(amount), start, page);
    EXPECT_EQ(answer, c.answer(length));
    EXPECT_EQ(vfs().GetPosition(open.get()), c.positionAfter(length));
    // Neither a seek nor a read may change the length.
    EXPECT_EQ(vfs().GetLength(open.get()), length);
    EXPECT_TRUE(open.Close());
  }
}

// After any seek the next read continues from exactly the new position.
TEST_F(AddonTest, ReadsAfterSeeksReassembleThePage) {
  const std::string pdf = WritePdf("strip.pdf", MakePdf({Strip(0.9, 0.5, 0.1)}));
  const std::vector<uint8_t> page = ReadPage(pdf, "0001.jpg");
  const int64_t length = static_cast<int64_t>(page.size());
  OpenPage open(vfs(), PageUrl(pdf, "0001.jpg"));
  ASSERT_NE(open.get(), nullptr);

  std::vector<uint8_t> rebuilt(page.size());
  // Back to front in blocks, each reached by a different kind of seek.
  const int64_t block = 1000;
  int whence = 0;
  // With length 2500: end 2500 gives begin 1500 via whence 0; end 1500 gives begin 500 via whence
  // 1, offset 500 - 2500 = -2000; end 500 gives begin 0 via whence 2, offset 0 - 2500; a fourth
  // block would use whence 3 with the absolute offset.
  for (int64_t end = length; end > 0; end -= block, whence = (whence + 1) % 4) {
    const int64_t begin = std::max<int64_t>(0, end - block);
    const int64_t offset = whence == 1   ? begin - vfs().GetPosition(open.get())
                           : whence == 2 ? begin - length
                                         : begin;
    ASSERT_EQ(vfs().Seek(open.get(), offset, whence), begin);
    // Each read must deliver the whole block, so a position off by even one byte leaves rebuilt
    // different from page.
    ASSERT_EQ(vfs().Read(open.get(), rebuilt.data() + begin, static_cast<size_t>(end - begin)),
              end - begin);
  }
  EXPECT_EQ(rebuilt, page);
}

// ---------------------------------------------------------------------------
// An open page file against the caches

struct Disturbance {
  const char* name;
  // Runs between the first and the second half of reading page 1 of `pdf`.
  void (*run)(docleaf::host::Instance& vfs, docleaf::host::FileService& files,
              const std::string& pdf);
};

// The number of pages besides page 1, the same count that RenderEightOtherPages renders.
constexpr int kOtherPages = 8;

std::vector<PageSetup> NinePages() {
  // Page 1 is the only red page, which the final colour check (255, 0, 0) relies on to tell its
  // bytes from any other page's.
  std::vector<PageSetup> pages = {Strip(1, 0, 0)};
  for (int i = 1; i <= kOtherPages; ++i) pages.push_back(Strip(0, i / 8.0, 1 - i / 8.0));
  return pages;
}

void PrintTo(const Disturbance& c, std::ostream* out) { *out << c.name; }

class OpenPageSurvivesTest : public AddonTest, public ::testing::WithParamInterface<Disturbance> {};

// Page 1 went into the page cache first, so the eighth page rendered after it
// pushes it out of a cache of eight.
void RenderEightOtherPages(docleaf::host::Instance& vfs, docleaf::host::FileService&,
                           const std::string& pdf) {
  for (int page = 2; page <= 1 + kOtherPages; ++page) {
    const std::string name = docleaf::testing::PageName(page);
    auto bytes = vfs.ReadFile(docleaf::host::Url::ForPage(pdf, name));
    ASSERT_TRUE(bytes.has_value() && !bytes->empty()) << name;
  }
}

// A new size and time make the next request reload the document and drop
// every page cached from the old one.
void RewriteAndReload(docleaf::host::Instance& vfs, docleaf::host::FileService& files,
                      const std::string& pdf) {
  // Same path, now a one-page blue document, with 2 where the first version was added with 1.
  files.AddMemoryFile(pdf, docleaf::testing::ToBytes(MakePdf({Strip(0, 0, 1)})), 2);
  auto bytes = vfs.ReadFile(docleaf::host::Url::ForPage(pdf, "0001.jpg"));
  ASSERT_TRUE(bytes.has_value());
  const auto image = DecodeJpeg(*bytes);
  ASSERT_TRUE(image.has_value());
  ASSERT_TRUE(ColourNear(image->AverageColour(), Rgb{0, 0, 255}, 8))
      << "the rewritten document was not reloaded";
}

TEST_P(OpenPageSurvivesTest, AndGivesTheBytesItWasOpenedWith) {
  // A file held by the file service in memory, so RewriteAndReload can replace it under the same
  // path.
  const std::string pdf = "/docleaf-memory/nine.pdf";
  files().AddMemoryFile(pdf, docleaf::testing::ToBytes(MakePdf(NinePages())), 1);
  // The bytes page 1 had before any disturbance; the context opened below must keep delivering
  // exactly these.
  const std::vector<uint8_t> opened = ReadPage(pdf, "0001.jpg");
  ASSERT_FALSE(opened.empty());

  OpenPage open(vfs(), PageUrl(pdf, "0001.jpg"));
  ASSERT_NE(open.get(), nullptr);
  std::vector<uint8_t> seen(opened.size() / 2);
  // Half is read before the disturbance and the rest after it, so the open context has to keep its
  // bytes while the caches change.
  ASSERT_EQ(vfs().Read(open.get(), seen.data(), seen.size()), static_cast<int64_t>(seen.size()));

  GetParam().run(vfs(), files(), pdf);
  // A failed ASSERT inside the disturbance only returns from that function, so the test has to
  // stop here itself.
  if (HasFatalFailure()) return;

  EXPECT_EQ(vfs().GetLength(open.get()), static_cast<int64_t>(opened.size()));
  // The second half is read in 777-byte pieces.
  const std::vector<uint8_t> rest = ReadToEnd(vfs(), open.get(), 777);
  seen.insert(seen.end(), rest.begin(), rest.end());
  EXPECT_EQ(seen, opened);
  const auto image = DecodeJpeg(seen);
  ASSERT_TRUE(image.has_value());
  EXPECT_TRUE(ColourNear(image->AverageColour(), Rgb{255, 0, 0}, 8));
  EXPECT_TRUE(open.Close());
}

INSTANTIATE_TEST_SUITE_P(
    Caches, OpenPageSurvivesTest,
    ::testing::Values(Disturbance{"EightOtherPagesRendered", &RenderEightOtherPages},
                      Disturbance{"PdfRewrittenAndReloaded", &RewriteAndReload}),
    [](const ::testing::TestParamInfo<Disturbance>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace docleaf::files_test
