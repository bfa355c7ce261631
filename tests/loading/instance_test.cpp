// The add-on object makes a PDF file-system instance for every request, all
// instances share one document cache, and the operations the add-on does
// not serve answer the kit's defaults without touching any file.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/loading/loading_fixture.h"

namespace docleaf::loading {
namespace {

using host::FileCall;
using host::Instance;
using host::Url;

// Adds nothing to LoadingTest; the fixture's own instance, vfs(), is the one that every other
// instance here is compared with or shares the cache with.
class InstanceTest : public LoadingTest {};

TEST_F(InstanceTest, EveryRequestedTypeGetsAWorkingPdfInstance) {
  const std::string pdf = WriteFile("two.pdf", PagesPdf(2));
  struct Case {
    int32_t type;
    bool withParent;
  };
  // The types cover zero, negatives, both int32 extremes and values other than kVfsType, and
  // Create must answer 0 for each one. With a parent, the new instance gets the fixture instance's
  // object as its parent.
  const Case cases[] = {{0, false},         {1, false},       {kVfsType, false},
                        {12345, false},     {-1, false},      {INT32_MIN, false},
                        {INT32_MAX, false}, {kVfsType, true}, {99, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type << (c.withParent ? " with parent" : ""));
    Instance other(host(), c.type, c.withParent ? vfs().record().instanceObject : nullptr);
    ASSERT_EQ(other.Create(), 0);
    void* object = other.record().instanceObject;
    ASSERT_NE(object, nullptr);
    // The callback table must carry the object just created, or calls made through this table
    // would reach another instance.
    EXPECT_EQ(other.table().instance, object);
    // Each Create makes a fresh object, even when the fixture's object is passed in as the parent.
    EXPECT_NE(object, static_cast<void*>(vfs().record().instanceObject));
    const auto listing = other.GetDirectory(Url::ForPage(pdf));
    ASSERT_TRUE(listing.has_value());
    EXPECT_EQ(listing->size(), 2u);
  }
  // Every instance listed the same document from the one cache.
  EXPECT_EQ(Opens(pdf), 1);
  EXPECT_TRUE(host().Logs().empty());
}

TEST_F(InstanceTest, TwoInstancesShareDocumentsAndPages) {
  const std::string pdf = WriteFile("shared.pdf", ColouredPdf({{255, 0, 0}, {0, 0, 255}}));
  Instance second(host(), kVfsType);
  ASSERT_EQ(second.Create(), 0);
  ASSERT_NE(second.record().instanceObject, vfs().record().instanceObject);
  // Each instance has its own callback table, so any sharing seen below has to come from the
  // common document cache.
  ASSERT_NE(&second.table(), &vfs().table());

  ASSERT_EQ(ListedPages(pdf), 2);
  ASSERT_EQ(Opens(pdf), 1);
  const auto fromSecond = second.GetDirectory(Url::ForPage(pdf));
  ASSERT_TRUE(fromSecond.has_value());
  EXPECT_EQ(fromSecond->size(), 2u);
  // The second instance lists the document without a second open, so the cache is not kept per
  // instance.
  EXPECT_EQ(Opens(pdf), 1);

  const auto page = second.ReadFile(Url::ForPage(pdf, "0002.jpg"));
  ASSERT_TRUE(page.has_value());
  const auto samePage = ReadPage(pdf, 2);
  ASSERT_TRUE(samePage.has_value());
  // A page read through either instance gives the same bytes, and it is not rendered again under
  // another owner.
  EXPECT_EQ(*samePage, *page);
  EXPECT_EQ(Opens(pdf), 1);

  // Destroying one instance leaves the cache to the other.
  vfs().Destroy();
  files().ResetCounters();
  // After the fixture's instance is destroyed, the second listing still hits the cache. Its only
  // file call is the one stat that checks the file's version.
  const auto afterDestroy = second.GetDirectory(Url::ForPage(pdf));
  ASSERT_TRUE(afterDestroy.has_value());
  EXPECT_EQ(afterDestroy->size(), 2u);
  EXPECT_EQ(files().Count(FileCall::Open), 0);
  EXPECT_EQ(files().Count(FileCall::Stat), 1);
}

TEST_F(InstanceTest, UnservedOperationsAnswerTheirDefaultsAndTouchNoFile) {
  const std::string pdf = WriteFile("one.pdf", PagesPdf(1));
  const Url folder = Url::ForPage(pdf);
  const Url page = Url::ForPage(pdf, "0001.jpg");
  // The page is opened before the counters are reset, so this open's own file calls do not count.
  // The open context is read again at the end.
  void* context = vfs().Open(page);
  ASSERT_NE(context, nullptr);
  files().ResetCounters();
  host().ClearLogs();

  VFS_CALLBACKS& table = vfs().table();
  VFS_INSTANCE_RECORD* record = &vfs().vfsRecord();
  // Operations that take an opened file get the context, and operations that take a URL get the
  // page's record, as the calls table below shows.
  const auto contextArg = reinterpret_cast<VFS_ARG>(context);
  const auto urlArg = reinterpret_cast<VFS_ARG>(page.record());

  for (const Url* url : {&folder, &page}) {
    // The flag values are zero, one and all bits set. openWithFlag answers null for each of them,
    // on both the folder and the page.
    for (unsigned int flag : {0u, 1u, 0xFFFFFFFFu}) {
      EXPECT_EQ(table.openWithFlag(record, url->record(), flag), nullptr)
          << url->url() << " flag " << flag;
    }
  }

  for (void* queried : {context, static_cast<void*>(nullptr)}) {
    VFS_CACHE_STATUS_DATA status;
    // Filling the struct with 0x77 makes any write by queryCacheStatus show up. The check below
    // requires every opaque byte to be left untouched, whether the context is real or null.
    std::memset(&status, 0x77, sizeof status);
    EXPECT_FALSE(table.queryCacheStatus(record, queried, &status));
    for (uint8_t byte : status.opaque) EXPECT_EQ(byte, 0x77);
  }

  for (const Url* url : {&folder, &page}) {
    // The sentinel is never dereferenced. It is only compared afterwards, to prove that
    // listWithRootPath did not store a pointer.
    auto* sentinel = reinterpret_cast<VFS_DIRECTORY_ENTRY*>(uintptr_t{0x1234});
    VFS_DIRECTORY_ENTRY* entries = sentinel;
    // The count of -5 and the '#' fill of the root path are there to catch any write made by the
    // refused call.
    int32_t count = -5;
    std::array<char, kVfsRootPathSize> rootPath;
    rootPath.fill('#');
    EXPECT_FALSE(table.listWithRootPath(record, url->record(), &entries, &count, rootPath.data()))
        << url->url();
    EXPECT_EQ(entries, sentinel);
    EXPECT_EQ(count, -5);
    for (char c : rootPath) ASSERT_EQ(c, '#');
  }

  // answer is the default that the entry must return; operation12 is the only one whose default is
  // 1.
  struct Call {
    const char* entry;
    std::function<int64_t()> call;
    int64_t answer;
  };
  const std::vector<Call> calls = {
      {"operation7", [&] { return table.operation7(record, contextArg, 1, 2); }, -1},
      {"operation9", [&] { return table.operation9(record, contextArg, 1, 2); }, -1},
      {"operation12", [&] { return table.operation12(record, urlArg, 1, 2); }, 1},
      {"operation13", [&] { return table.operation13(record, urlArg, 1, 2); }, 0},
      {"operation15", [&] { return table.operation15(record, contextArg, 1, 2); }, 0},
      {"operation16", [&] { return table.operation16(record, contextArg, 1, 2); }, 0},
      {"urlOperation21", [&] { return table.urlOperation21(record, page.record()); }, 0},
      {"twoUrlOperation22",
       [&] { return table.twoUrlOperation22(record, page.record(), folder.record()); }, 0},
      {"urlOperation24", [&] { return table.urlOperation24(record, folder.record()); }, 0},
      {"urlOperation25", [&] { return table.urlOperation25(record, page.record()); }, 0},
  };
  for (const Call& c : calls) EXPECT_EQ(c.call(), c.answer) << c.entry;
  // These two return nothing to check. The file-call and log checks that follow cover them as
  // well.
  table.operation19(record, contextArg, 1, 2);
  table.operation20(record, urlArg, 1, 2);

  EXPECT_EQ(files().TotalCalls(), 0);
  EXPECT_TRUE(host().Logs().empty());

  // None of them disturbed the open page.
  std::array<uint8_t, 2> start{};
  // The context opened before all the calls above still reads the page from its start. 0xFF 0xD8
  // is the JPEG start-of-image marker.
  EXPECT_EQ(vfs().Read(context, start.data(), start.size()), 2);
  EXPECT_EQ(start[0], 0xFF);
  EXPECT_EQ(start[1], 0xD8);
  EXPECT_TRUE(vfs().Close(context));
}

}  // namespace
}  // namespace docleaf::loading
