// Any bytes, served by our host as a PDF, walked the way the media-centre
// host walks a folder: list it, ask whether it exists, stat it, then stat,
// open, read, seek and close its first pages, and knock on the page past
// the end. Beyond surviving, the answers must agree with one another and
// every page served must be a whole JPEG with the promised long side.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/host_driver.h"
#include "tests/support/jpeg_decode.h"
#include "tests/support/page_name.h"

namespace {

using docleaf::host::FileCall;
using docleaf::host::Host;
using docleaf::host::Instance;
using docleaf::host::ListedEntry;
using docleaf::host::Url;

constexpr int32_t kVfsInstanceType = 1;
constexpr char kPdfPath[] = "/fuzz/input.pdf";
// A page renders at 2560 pixels, tens of milliseconds even without
// sanitizers; more pages per input would mostly repeat the same work.
constexpr uint32_t kPagesRead = 2;
constexpr int kLongSide = 2560;
// Poppler sizes its bitmap by rounding the scaled box up, so floating-point
// noise may add a pixel.
constexpr int kLongSideSlack = 1;
// Odd, so reads end in the middle of JPEG segments.
constexpr size_t kReadChunk = 7919;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "read path: %s\n", what.c_str());
  std::abort();
}

void Check(bool ok, const std::string& what) {
  if (!ok) Fail(what);
}

// Formed by the tests' own helper rather than the add-on's function, so a
// listing that names pages wrongly cannot agree with itself.
std::string PageNameAtIndex(uint32_t index) {
  return docleaf::testing::PageName(uint64_t{index} + 1);
}

// One add-on object and one file-system instance for the whole run: the
// host keeps both for as long as it runs, and the process-wide cache then
// carries documents and pages from one input to the next, as it would.
class Session {
 public:
  Session() : host_(Host::DefaultLibraryPath()), instance_(host_, kVfsInstanceType) {
    Check(host_.Create() == 0, "the add-on did not start");
    instance_.Create();
    Check(instance_.created(), "the add-on made no instance");
  }

  Host& host() { return host_; }
  Instance& instance() { return instance_; }

 private:
  Host host_;
  Instance instance_;
};

Session* session = nullptr;
// A new modification time per input, so the cache never mistakes one input
// for the one before it.
int64_t modificationTime = 0;

class PageReader {
 public:
  PageReader(Instance& instance, int64_t mtime) : instance_(instance), mtime_(mtime) {}

  void Read(uint32_t index) {
    const std::string what = "page " + PageNameAtIndex(index);
    const Url url = Url::ForPage(kPdfPath, PageNameAtIndex(index));
    STAT_STRUCTURE status{};
    const bool statted = instance_.Stat(url, &status) == 0;
    void* context = instance_.Open(url);
    // Both go through the same cached page, and a failed render is
    // deterministic, so they cannot disagree.
    Check(statted == (context != nullptr), what + ": stat and open disagree");
    if (context == nullptr) return;

    const int64_t length = instance_.GetLength(context);
    Check(length > 0, what + ": empty page file");
    Check(status.size == static_cast<uint64_t>(length), what + ": stat size is not the length");
    Check(status.isRegular && !status.isDirectory, what + ": not a regular file");
    Check(status.modificationTime == mtime_, what + ": not the PDF's modification time");

    const std::vector<uint8_t> bytes = ReadToEnd(context, what);
    Check(static_cast<int64_t>(bytes.size()) == length, what + ": read differs from its length");
    CheckRereadFromMiddle(context, bytes, what);
    Check(instance_.Seek(context, 1, SEEK_END) == -1, what + ": seek past the end allowed");
    Check(instance_.Seek(context, -1, SEEK_SET) == -1, what + ": seek before the start allowed");
    Check(instance_.Close(context), what + ": close failed");
    CheckJpeg(bytes, what);
  }

 private:
  std::vector<uint8_t> ReadToEnd(void* context, const std::string& what) {
    std::vector<uint8_t> bytes;
    for (;;) {
      const size_t used = bytes.size();
      bytes.resize(used + kReadChunk);
      const int64_t got = instance_.Read(context, bytes.data() + used, kReadChunk);
      Check(got >= 0 && got <= static_cast<int64_t>(kReadChunk), what + ": bad read answer");
      bytes.resize(used + static_cast<size_t>(got));
      if (got == 0) break;
    }
    Check(instance_.GetPosition(context) == static_cast<int64_t>(bytes.size()),
          what + ": position is not at the end");
    return bytes;
  }

  void CheckRereadFromMiddle(void* context, const std::vector<uint8_t>& bytes,
                             const std::string& what) {
    const int64_t middle = static_cast<int64_t>(bytes.size() / 2);
    Check(instance_.Seek(context, middle, SEEK_SET) == middle, what + ": seek to middle failed");
    std::vector<uint8_t> again(kReadChunk);
    const int64_t got = instance_.Read(context, again.data(), again.size());
    const size_t expected = std::min(kReadChunk, bytes.size() - static_cast<size_t>(middle));
    Check(got == static_cast<int64_t>(expected), what + ": reread has the wrong length");
    Check(std::equal(again.begin(), again.begin() + got, bytes.begin() + middle),
          what + ": reread differs");
  }

  static void CheckJpeg(const std::vector<uint8_t>& bytes, const std::string& what) {
    const std::optional<docleaf::testing::DecodedJpeg> image = docleaf::testing::DecodeJpeg(bytes);
    Check(image.has_value(), what + ": not a decodable JPEG");
    Check(image->warnings == 0, what + ": JPEG decodes with warnings");
    const int longSide = std::max(image->width, image->height);
    Check(image->width > 0 && image->height > 0 && longSide >= kLongSide &&
              longSide <= kLongSide + kLongSideSlack,
          what + ": image is " + std::to_string(image->width) + " x " +
              std::to_string(image->height));
  }

  Instance& instance_;
  const int64_t mtime_;
};

// Entries must be 0001.jpg, 0002.jpg, ... in order, as files under the
// folder's URL, dated with the PDF.
void CheckListing(const std::vector<ListedEntry>& entries, const Url& folder, int64_t mtime) {
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string name = PageNameAtIndex(static_cast<uint32_t>(i));
    const ListedEntry& entry = entries[i];
    Check(entry.label == name, "listing entry " + std::to_string(i) + " is " + entry.label);
    Check(entry.path == folder.url() + name, "listing path " + entry.path);
    Check(!entry.isFolder, "listing entry " + name + " is a folder");
    Check(entry.dateTime == mtime, "listing entry " + name + " has the wrong date");
  }
}

void CheckFolderStat(Instance& instance, const Url& folder, int64_t mtime) {
  STAT_STRUCTURE status{};
  // The host's stat of an in-memory file always succeeds, and a folder's
  // status needs nothing more, whatever the bytes.
  Check(instance.Stat(folder, &status) == 0, "folder stat failed");
  Check(status.isDirectory && !status.isRegular, "folder is not a directory");
  Check(status.modificationTime == mtime, "folder has the wrong modification time");
}

void CheckPastTheEnd(Instance& instance, uint32_t pageCount) {
  const std::string name = PageNameAtIndex(pageCount);
  const Url url = Url::ForPage(kPdfPath, name);
  STAT_STRUCTURE status{};
  Check(!instance.Exists(url), name + " past the last page exists");
  Check(instance.Stat(url, &status) == -1, name + " past the last page has a status");
  void* context = instance.Open(url);
  if (context != nullptr) {
    instance.Close(context);
    Fail(name + " past the last page opens");
  }
}

void Walk(Instance& instance, int64_t mtime) {
  const Url folder = Url::ForPage(kPdfPath);
  const std::optional<std::vector<ListedEntry>> entries = instance.GetDirectory(folder);
  // A document without pages is refused when it loads, so a listing, the
  // folder's existence and a loaded document go together.
  const bool listed = entries.has_value();
  Check(!listed || !entries->empty(), "listing answered true with no entries");
  Check(instance.DirectoryExists(folder) == listed, "listing and directory-exists disagree");
  CheckFolderStat(instance, folder, mtime);

  const uint32_t pageCount = listed ? static_cast<uint32_t>(entries->size()) : 0;
  if (listed) CheckListing(*entries, folder, mtime);
  PageReader reader(instance, mtime);
  for (uint32_t index = 0; index < std::min(pageCount, kPagesRead); ++index) {
    Check(instance.Exists(Url::ForPage(kPdfPath, PageNameAtIndex(index))),
          PageNameAtIndex(index) + " is listed but does not exist");
    reader.Read(index);
  }
  CheckPastTheEnd(instance, pageCount);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  session = new Session();  // lives until the process ends, like the host's
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Host& host = session->host();
  const int64_t mtime = ++modificationTime;
  host.files().AddMemoryFile(kPdfPath, std::vector<uint8_t>(data, data + size), mtime);
  Walk(session->instance(), mtime);
  host.files().RemoveMemoryFile(kPdfPath);

  Check(host.files().OpenHandles() == 0, "the PDF was left open");
  Check(host.files().BadCloses() == 0, "a file was closed twice or never opened");
  Check(host.files().Count(FileCall::Open) == host.files().Count(FileCall::Close),
        "opens and closes of the PDF differ");
  host.files().ResetCounters();
  host.ClearLogs();
  return 0;
}
