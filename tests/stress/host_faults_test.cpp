// The host's file service failing half-way: a read that stops early or
// claims too much, a stat that comes and goes, an open that fails now and
// then. Each request gets the library's failure answer and message, every
// handle the host opened is closed exactly once, and no failure is
// remembered: the next clean request loads the file again, while a
// successful load is served from the cache afterwards.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/stress/driver_session.h"
#include "tests/support/jpeg_decode.h"
#include "tests/support/pdf_writer.h"

namespace docleaf::stress {
namespace {

using host::FileCall;
using host::FileFaults;
using host::Url;

// A memory file of the host: no disk, and a modification time of our choosing.
constexpr char kPath[] = "/docleaf-faults/document.pdf";

// Cheap pages: a thin strip renders to 2560 x 64 pixels.
std::string StripsPdf(int pageCount) {
  std::vector<testing::PageSetup> pages;
  for (int page = 0; page < pageCount; ++page) {
    testing::PageSetup setup;
    setup.mediaBox = {0, 0, 720, 18};
    setup.fills.push_back(testing::FillVisible(setup, 0.2 * page, 0.5, 1 - 0.2 * page));
    pages.push_back(setup);
  }
  return testing::MakePdf(pages);
}

// The host requests that reach the document, each with its own answer.
enum class Request { kList, kOpenPage, kStatPage, kExists, kDirectoryExists, kStatFolder };

const char* Name(Request request) {
  switch (request) {
    case Request::kList:
      return "list";
    case Request::kOpenPage:
      return "open_page";
    case Request::kStatPage:
      return "stat_page";
    case Request::kExists:
      return "exists";
    case Request::kDirectoryExists:
      return "directory_exists";
    case Request::kStatFolder:
      return "stat_folder";
  }
  return "?";
}

void PrintTo(Request request, std::ostream* out) { *out << Name(request); }

const std::vector<Request> kLoadingRequests = {Request::kList, Request::kOpenPage,
                                               Request::kStatPage, Request::kExists,
                                               Request::kDirectoryExists};

struct Answer {
  bool ok = false;
  int pages = -1;          // listing size
  int64_t date = -1;       // date of the listed entries
  bool untouched = false;  // the caller's stat record kept every byte
};

class HostFaultsTest : public ::testing::Test {
 protected:
  // Serves a document of `pageCount` pages at kPath; returns its size.
  size_t Serve(int pageCount, int64_t mtime) {
    const std::string pdf = StripsPdf(pageCount);
    files().AddMemoryFile(kPath, testing::ToBytes(pdf), mtime);
    return pdf.size();
  }

  // Asks for page `pageNumber` (or the folder) the way `request` does.
  Answer Ask(Request request, int pageNumber = 3) {
    const Url folder = Url::ForPage(kPath);
    const Url page = Url::ForPage(kPath, PageName(pageNumber));
    Answer answer;
    switch (request) {
      case Request::kList:
        if (auto entries = instance().GetDirectory(folder)) {
          answer.ok = true;
          answer.pages = static_cast<int>(entries->size());
          answer.date = entries->empty() ? -1 : entries->front().dateTime;
        }
        break;
      case Request::kOpenPage:
        if (auto bytes = instance().ReadFile(page)) {
          answer.ok = testing::DecodeJpeg(*bytes).has_value();
        }
        break;
      case Request::kStatPage:
      case Request::kStatFolder: {
        STAT_STRUCTURE status;
        std::memset(&status, 0x5A, sizeof status);
        STAT_STRUCTURE before = status;
        const Url& url = request == Request::kStatPage ? page : folder;
        answer.ok = instance().Stat(url, &status) == 0;
        answer.untouched = std::memcmp(&status, &before, sizeof status) == 0;
        break;
      }
      case Request::kExists:
        answer.ok = instance().Exists(page);
        break;
      case Request::kDirectoryExists:
        answer.ok = instance().DirectoryExists(folder);
        break;
    }
    return answer;
  }

  void ExpectEveryHandleClosedOnce() {
    EXPECT_EQ(files().OpenHandles(), 0);
    EXPECT_EQ(files().BadCloses(), 0);
  }

  host::FileService& files() { return session_.files(); }
  host::Instance& instance() { return session_.instance(); }

  DriverSession session_;
};

// ----------------------------------------------------------------------------
// A read that fails before the end of the file.

enum class Where { kFirst, kMiddle, kLast };
enum class Value { kZero, kNegative, kMoreThanAsked };

struct ReadFault {
  const char* name;
  Where where;
  Value value;
};

const ReadFault kReadFaults[] = {
    {"first_chunk_reads_0", Where::kFirst, Value::kZero},
    {"first_chunk_fails", Where::kFirst, Value::kNegative},
    {"middle_chunk_reads_0", Where::kMiddle, Value::kZero},
    {"middle_chunk_fails", Where::kMiddle, Value::kNegative},
    {"last_chunk_fails", Where::kLast, Value::kNegative},
    {"last_chunk_claims_one_byte_more", Where::kLast, Value::kMoreThanAsked},
};

void PrintTo(const ReadFault& fault, std::ostream* out) { *out << fault.name; }

constexpr int kChunks = 5;

class ReadFaultTest : public HostFaultsTest,
                      public ::testing::WithParamInterface<std::tuple<ReadFault, Request>> {};

TEST_P(ReadFaultTest, FailsWithTheReadMessageAndLoadsAgainOnceTheHostRecovers) {
  const auto [fault, request] = GetParam();
  // An older version sits in the cache: a failed load must not fall back on it.
  Serve(2, 100);
  ASSERT_EQ(Ask(Request::kList).pages, 2);

  const size_t size = Serve(3, 200);
  const size_t chunk = (size + kChunks - 1) / kChunks;
  ASSERT_LT(chunk * (kChunks - 1), size) << "the file takes fewer than " << kChunks << " reads";
  const int failingCall = fault.where == Where::kFirst    ? 1
                          : fault.where == Where::kMiddle ? kChunks / 2 + 1
                                                          : kChunks;
  const size_t before = chunk * (failingCall - 1);
  const size_t asked = size - before;
  FileFaults faults;
  faults.readChunk = chunk;
  faults.readFailAtCall = failingCall;
  faults.readFailValue = fault.value == Value::kZero       ? 0
                         : fault.value == Value::kNegative ? -1
                                                           : static_cast<int64_t>(asked) + 1;
  const size_t total = fault.value == Value::kMoreThanAsked ? size + 1 : before;
  files().SetFaults(faults);
  files().ResetCounters();
  session_.host().ClearLogs();

  EXPECT_FALSE(Ask(request).ok);
  EXPECT_EQ(session_.FailureLines(),
            std::vector<std::string>{"Read " + std::to_string(total) + " of " +
                                     std::to_string(size) + " bytes from \"" + kPath + "\""});
  EXPECT_EQ(files().Count(FileCall::Read), failingCall) << "no retry after a failed read";
  EXPECT_EQ(files().Count(FileCall::Open), 1);
  EXPECT_EQ(files().Count(FileCall::Close), 1);
  ExpectEveryHandleClosedOnce();

  files().SetFaults({});
  files().ResetCounters();
  const Answer recovered = Ask(request);
  EXPECT_TRUE(recovered.ok);
  if (request == Request::kList) {
    EXPECT_EQ(recovered.pages, 3);
  }
  EXPECT_EQ(files().Count(FileCall::Open), 1) << "the failure was not cached";
  EXPECT_TRUE(Ask(request).ok);
  EXPECT_EQ(files().Count(FileCall::Open), 1) << "the success was cached";
  ExpectEveryHandleClosedOnce();
}

INSTANTIATE_TEST_SUITE_P(Table, ReadFaultTest,
                         ::testing::Combine(::testing::ValuesIn(kReadFaults),
                                            ::testing::ValuesIn(kLoadingRequests)),
                         [](const ::testing::TestParamInfo<std::tuple<ReadFault, Request>>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  Name(std::get<1>(info.param));
                         });

// ----------------------------------------------------------------------------
// A stat that fails and recovers between requests. The document still loads
// while the stat fails, cached under a key of its own that only requests with
// a failing stat find again; the first request with a working stat loads it
// anew.

struct StatStep {
  const char* what;
  bool statFails;
  Request request;
  int pageNumber;
  bool ok;
  int newOpens;
  bool withFileTime;  // listed date: the file's time, or 0 when the stat failed
};

const StatStep kStatSteps[] = {
    {"folder status needs the stat", true, Request::kStatFolder, 0, false, 0, false},
    {"page status needs the stat", true, Request::kStatPage, 1, false, 0, false},
    {"listing loads without it", true, Request::kList, 0, true, 1, false},
    {"and is served again", true, Request::kList, 0, true, 0, false},
    {"a page opens from it", true, Request::kOpenPage, 1, true, 0, false},
    {"the stat is back: load again", false, Request::kList, 0, true, 1, true},
    {"page status from the new load", false, Request::kStatPage, 1, true, 0, false},
    {"the page opens from the cache", false, Request::kOpenPage, 1, true, 0, false},
    {"folder status", false, Request::kStatFolder, 0, true, 0, false},
    {"the stat fails again: load again", true, Request::kExists, 3, true, 1, false},
    {"and back once more", false, Request::kDirectoryExists, 0, true, 1, false},
    {"listed with the file's time", false, Request::kList, 0, true, 0, true},
};

TEST_F(HostFaultsTest, StatFailingAndRecoveringBetweenRequests) {
  constexpr int64_t kFileTime = 1234567;
  Serve(3, kFileTime);
  for (const StatStep& step : kStatSteps) {
    SCOPED_TRACE(step.what);
    FileFaults faults;
    faults.statFails = step.statFails;
    files().SetFaults(faults);
    const int opensBefore = files().Count(FileCall::Open);
    const Answer answer = Ask(step.request, step.pageNumber);
    EXPECT_EQ(answer.ok, step.ok);
    EXPECT_EQ(files().Count(FileCall::Open) - opensBefore, step.newOpens);
    if (step.request == Request::kList) {
      EXPECT_EQ(answer.pages, 3);
      EXPECT_EQ(answer.date, step.withFileTime ? kFileTime : 0);
    }
    if (step.statFails && !step.ok) {
      EXPECT_TRUE(answer.untouched) << "the record was written";
    }
  }
  EXPECT_EQ(session_.FailureLines(), std::vector<std::string>{});
  EXPECT_EQ(files().Count(FileCall::Close), files().Count(FileCall::Open));
  ExpectEveryHandleClosedOnce();
}

// ----------------------------------------------------------------------------
// An open that fails every third time. Each request comes after the file
// changed, so each needs a load; a failed one is retried at once and must
// load, a successful one is asked again and must not.

TEST_F(HostFaultsTest, OpenFailingNowAndThen) {
  constexpr int kFailEvery = 3;
  constexpr int kRounds = 10;
  FileFaults faults;
  faults.openFailEvery = kFailEvery;
  files().SetFaults(faults);
  const std::string failedToOpen = std::string("Failed to open \"") + kPath + "\"";

  int opens = 0;
  int failures = 0;
  for (int round = 0; round < kRounds; ++round) {
    const Request request = kLoadingRequests[round % kLoadingRequests.size()];
    SCOPED_TRACE(std::string("round ") + std::to_string(round) + ", " + Name(request));
    Serve(3, 1000 + round);
    for (bool loaded = false; !loaded;) {
      session_.host().ClearLogs();
      const Answer answer = Ask(request);
      ++opens;
      ASSERT_EQ(files().Count(FileCall::Open), opens);
      if (opens % kFailEvery == 0) {
        ++failures;
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(session_.FailureLines(), std::vector<std::string>{failedToOpen});
      } else {
        loaded = true;
        EXPECT_TRUE(answer.ok);
        EXPECT_EQ(session_.FailureLines(), std::vector<std::string>{});
      }
    }
    EXPECT_TRUE(Ask(request).ok);
    EXPECT_EQ(files().Count(FileCall::Open), opens) << "served from the cache";
  }
  EXPECT_EQ(failures, opens / kFailEvery);
  EXPECT_EQ(files().Count(FileCall::Close), opens - failures);
  ExpectEveryHandleClosedOnce();
}

}  // namespace
}  // namespace docleaf::stress
