// The record wrappers' three forms. CStructHdl is header-only, so these run
// on the template directly; the trampoline tests see the same forms through
// the boundary (instance_vfs_test.cpp).
#include "kit/struct_handle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "tests/kit/kit_harness.h"

namespace kit_test {
namespace {

using orlune::addon::VFSUrl;
using orlune::vfs::CacheStatus;
using orlune::vfs::FileStatus;

template <class Wrapper>
void ExpectFreshAndZero() {
  const Wrapper fresh;
  ASSERT_NE(fresh.record, nullptr);
  EXPECT_TRUE(fresh.owner);
  using Record = std::remove_pointer_t<decltype(fresh.record)>;
  EXPECT_EQ(BytesOf(*fresh.record), std::vector<uint8_t>(sizeof(Record), 0));
}

TEST(StructHandleTest, FreshRecordIsOwnedAndAllZero) {
  ExpectFreshAndZero<FileStatus>();
  ExpectFreshAndZero<CacheStatus>();
  ExpectFreshAndZero<VFSUrl>();
}

TEST(StructHandleTest, FreshFileStatusReadsAsNothing) {
  const FileStatus status;
  EXPECT_EQ(status.record->size, 0u);
  EXPECT_EQ(status.record->accessTime, 0);
  EXPECT_EQ(status.record->modificationTime, 0);
  EXPECT_EQ(status.record->statusChangeTime, 0);
  EXPECT_EQ(status.record->isDirectory, 0);
  EXPECT_EQ(status.record->isRegular, 0);
}

TEST(StructHandleTest, CopyHoldsTheSameBytesAndTheHostsTexts) {
  const char* url = "pdf://%2Fdoc.pdf/0001.jpg";
  const char* hostName = "%2Fdoc.pdf";
  const char* fileName = "0001.jpg";
  VFSURL source;
  // Reserved bytes with a pattern of their own, so any byte lost shows.
  for (size_t i = 0; i < sizeof(source); ++i) reinterpret_cast<uint8_t*>(&source)[i] = 0x40 + i;
  source.url = url;
  source.hostName = hostName;
  source.fileName = fileName;
  const std::vector<uint8_t> before = BytesOf(source);

  {
    const VFSUrl copy(source);
    ASSERT_NE(copy.record, nullptr);
    EXPECT_NE(copy.record, &source);
    EXPECT_TRUE(copy.owner);
    EXPECT_EQ(BytesOf(*copy.record), before);
    // The texts are not copied: the copy points at the host's own.
    EXPECT_EQ(copy.record->url, url);
    EXPECT_EQ(copy.record->hostName, hostName);
    EXPECT_EQ(copy.record->fileName, fileName);
    std::memset(copy.record, 0, sizeof(VFSURL));
  }
  EXPECT_EQ(BytesOf(source), before) << "the copy is the wrapper's own memory";
}

TEST(StructHandleTest, BorrowLeavesTheHostRecordAsWritten) {
  // A borrowed record must never be freed: on the stack, a free would abort.
  STAT_STRUCTURE host;
  Fill(host, 0x77);
  {
    const FileStatus borrowed(&host);
    EXPECT_EQ(borrowed.record, &host);
    EXPECT_FALSE(borrowed.owner);
    borrowed.record->size = 1234;
    borrowed.record->isRegular = 1;
  }
  EXPECT_EQ(host.size, 1234u);
  EXPECT_EQ(host.isRegular, 1);
  STAT_STRUCTURE expected;
  Fill(expected, 0x77);
  expected.size = 1234;
  expected.isRegular = 1;
  EXPECT_EQ(BytesOf(host), BytesOf(expected));

  VFS_CACHE_STATUS_DATA cache;
  Fill(cache, 0x66);
  { const CacheStatus borrowedCache(&cache); }
  EXPECT_EQ(BytesOf(cache), std::vector<uint8_t>(sizeof(cache), 0x66));
}

}  // namespace
}  // namespace kit_test
