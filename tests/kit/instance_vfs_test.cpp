// The file-system instance's call table: what every entry answers for an
// instance that overrides nothing, for one whose operations all throw, and
// which slot each entry reaches with which arguments.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/kit/kit_harness.h"

namespace kit_test {
namespace {

using docleaf::host::Url;

// Calls entries 1 to 25 of an add-on instance's VFS_CALLBACKS table through CallEntry and compares
// each answer with its EntryRow, for an instance in mode defaults, throwing or recording. HostSide
// owns the arguments the host side passes and pre-fills them with known bytes, so a test can tell
// whether an entry wrote into the URL records, the stat or cache records or the listing outputs. A
// recording instance reports each call as one host log line, which LineMatches compares with the
// row's text. Further tests check the URL copy Open passes on, the stat record, the table's setup,
// two instances sharing entry functions, and Destroy.
constexpr VFS_ARG kArgA = 0x1111111111111111;
// Arguments come back in reports as Hex text, so kArgA, kArgB and kArgC read '1111111111111111
// fedcba9876543210 0'; kArgB's distinct nibbles and full upper half show a lost, narrowed or
// reordered argument.
constexpr VFS_ARG kArgB = 0xfedcba9876543210;
constexpr VFS_ARG kArgC = 0;
// Fake addresses the test never dereferences; they only return in reports, e.g. kBuffer and kSize
// as 'b0f 1234' and kFlag as 'flag=8001'.
void* const kContext = reinterpret_cast<void*>(0xc0ffee);
void* const kBuffer = reinterpret_cast<void*>(0xb0f);
constexpr size_t kSize = 0x1234;
constexpr unsigned int kFlag = 0x8001;
void* const kListCallbacks = reinterpret_cast<void*>(0xcb11);

// Fill bytes for host records: any byte that differs afterwards was written by the entry.
constexpr uint8_t kStatFill = 0x77;
constexpr uint8_t kCacheFill = 0x66;
constexpr uint8_t kRootFill = 0xEE;
// Bytes beyond the root buffer's declared size, so an entry writing past it changes them too.
constexpr size_t kRootGuard = 16;
// Non-null sentinels for the listing outputs: an entry that stores nothing leaves them in place,
// and FreeListing uses kNoEntries to tell that no listing came back.
VFS_DIRECTORY_ENTRY* const kNoEntries = reinterpret_cast<VFS_DIRECTORY_ENTRY*>(0x1);
constexpr int32_t kNoCount = -999;

// Everything the host hands to the entries, with recognisable contents.
struct HostSide {
  HostSide() {
    Fill(stat, kStatFill);
    Fill(cache, kCacheFill);
  }

  Url first{"pdf://host/a.jpg", "host", "a.jpg"};
  Url second{"zip://other/b", "other", "b"};
  // Declared after the Url members, so these snapshots are taken from already-built records.
  const std::vector<uint8_t> firstBytes = BytesOf(*first.record());
  const std::vector<uint8_t> secondBytes = BytesOf(*second.record());
  STAT_STRUCTURE stat;
  VFS_CACHE_STATUS_DATA cache;
  // The host's 1024-byte root buffer and a guard behind it.
  std::vector<uint8_t> root = std::vector<uint8_t>(kVfsRootPathSize + kRootGuard, kRootFill);
  VFS_DIRECTORY_ENTRY* entries = kNoEntries;
  int32_t count = kNoCount;

  // Compares only the records' own bytes, so it catches an entry writing into the host's record,
  // not changes to the texts those bytes point at.
  bool UrlsIntact() const {
    return BytesOf(*first.record()) == firstBytes && BytesOf(*second.record()) == secondBytes;
  }
  bool ListingUntouched() const {
    return entries == kNoEntries && count == kNoCount &&
           root == std::vector<uint8_t>(root.size(), kRootFill);
  }
};

// Calls entry `entry` of the instance's table; nullopt for the two entries
// without a result.
std::optional<int64_t> CallEntry(Instance& instance, int entry, HostSide& side) {
  // Entry numbers are slot positions in the table, slot 0 holding the instance pointer; the same
  // host URL and side records are passed on every call.
  VFS_CALLBACKS& t = instance.table();
  VFS_INSTANCE_RECORD* const vfs = &instance.vfsRecord();
  const VFSURL* const url = side.first.record();
  // Pointer answers become integers so they fit Answer; open answering address 0x303 gives 0x303.
  auto pointer = [](void* value) {
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(value));
  };
  switch (entry) {
    case 1:
      return pointer(t.open(vfs, url));
    case 2:
      return pointer(t.openWithFlag(vfs, url, kFlag));
    case 3:
      return t.read(vfs, kContext, kBuffer, kSize);
    case 4:
      return t.operation7(vfs, kArgA, kArgB, kArgC);
    case 5:
      // Offset -77 and mode 2 must come back in the report as '-77 2', showing the offset's sign
      // survives.
      return t.seek(vfs, kContext, -77, 2);
    case 6:
      return t.operation9(vfs, kArgA, kArgB, kArgC);
    case 7:
      return t.getLength(vfs, kContext);
    case 8:
      return t.getPosition(vfs, kContext);
    case 9:
      return t.operation12(vfs, kArgA, kArgB, kArgC);
    case 10:
      return t.operation13(vfs, kArgA, kArgB, kArgC);
    case 11:
      return t.queryCacheStatus(vfs, kContext, &side.cache);
    case 12:
      return t.operation15(vfs, kArgA, kArgB, kArgC);
    case 13:
      return t.operation16(vfs, kArgA, kArgB, kArgC);
    case 14:
      return t.stat(vfs, url, &side.stat);
    case 15:
      return t.close(vfs, kContext);
    case 16:
      return t.exists(vfs, url);
    case 17:
      t.operation19(vfs, kArgA, kArgB, kArgC);
      return std::nullopt;
    case 18:
      t.operation20(vfs, kArgA, kArgB, kArgC);
      return std::nullopt;
    case 19:
      return t.urlOperation21(vfs, url);
    case 20:
      return t.twoUrlOperation22(vfs, url, side.second.record());
    case 21:
      return t.directoryExists(vfs, url);
    case 22:
      return t.urlOperation24(vfs, url);
    case 23:
      return t.urlOperation25(vfs, url);
    case 24:
      return t.getDirectory(vfs, url, &side.entries, &side.count, kListCallbacks);
    case 25:
      return t.listWithRootPath(vfs, url, &side.entries, &side.count,
                                reinterpret_cast<char*>(side.root.data()));
  }
  ADD_FAILURE() << "no entry " << entry;
  return std::nullopt;
}

// Hands a listing that an entry answered with back to entry 26.
void FreeListing(Instance& instance, HostSide& side) {
  // kNoEntries means no listing was handed out, so there is nothing to give back.
  if (side.entries == kNoEntries) return;
  instance.table().freeDirectory(&instance.vfsRecord(), side.entries, side.count);
  side.entries = kNoEntries;
  side.count = kNoCount;
}

using Answer = std::optional<int64_t>;
const Answer kNone = std::nullopt;

struct EntryRow {
  int entry;
  Answer byDefault;  // an instance that overrides nothing
  Answer onFailure;  // an instance whose operation throws
  Answer recorded;   // the recording instance's slot answer
  std::string line;  // what the recording instance reports; '*' stands for any hex run
};

// Takes side for the cache and stat addresses and the 88 URL bytes the reports must show. Several
// recorded answers exceed 32 bits, such as 0x60000000606 for Read, and Operation7's is negative,
// so a narrowed or sign-changed return would show.
std::vector<EntryRow> Rows(const HostSide& side) {
  const std::string u1 = "pdf://host/a.jpg|host|a.jpg";
  const std::string u2 = "zip://other/b|other|b";
  const std::string args = Hex(kArgA) + " " + Hex(kArgB) + " " + Hex(kArgC);
  const std::string context = Hex(kContext);
  // Open reports its URL with owner=1 at an address the test cannot know, hence '*', while
  // QueryCacheStatus and Stat report owner=0 at the host's own record address.
  return {
      {1, 0, 0, 0x303,
       "Open " + u1 + " owner=1 at=* bytes=" + HexBytes(side.firstBytes.data(), 88)},
      {2, 0, 0, 0x404, "OpenWithFlag " + u1 + " flag=8001"},
      {3, -1, -1, 0x60000000606, "Read " + context + " b0f 1234"},
      {4, -1, -1, -0x70000000707, "Operation7 " + args},
      {5, -1, -1, 0x80000000808, "Seek " + context + " -77 2"},
      {6, -1, -1, 909, "Operation9 " + args},
      {7, 0, -1, 0x100000001010, "GetLength " + context},
      {8, 0, -1, 0x110000001111, "GetPosition " + context},
      {9, 1, 1, 1212, "Operation12 " + args},
      {10, 0, 0, 1313, "Operation13 " + args},
      {11, 0, 0, 1, "QueryCacheStatus " + context + " owner=0 at=" + Hex(&side.cache)},
      {12, 0, 0, 1515, "Operation15 " + args},
      {13, 0, 0, 1616, "Operation16 " + args},
      {14, 0, -1, 1717, "Stat " + u1 + " owner=0 at=" + Hex(&side.stat)},
      {15, 0, 0, 1, "Close " + context},
      {16, 0, 0, 1, "Exists " + u1},
      {17, kNone, kNone, kNone, "Operation19 " + args},
      {18, kNone, kNone, kNone, "Operation20 " + args},
      {19, 0, 0, 2121, "UrlOperation21 " + u1},
      {20, 0, 0, 2222, "TwoUrlOperation22 " + u1 + " " + u2},
      {21, 0, 0, 1, "DirectoryExists " + u1},
      {22, 0, 0, 2424, "UrlOperation24 " + u1},
      {23, 0, 0, 2525, "UrlOperation25 " + u1},
      {24, 0, 0, 1, "GetDirectory " + u1 + " callbacks=cb11 given=0"},
      {25, 0, 0, 1, "ListWithRootPath " + u1 + " given=0,0"},
  };
}

bool IsHex(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// `expected` may hold one '*', matching a non-empty run of hex digits.
::testing::AssertionResult LineMatches(const std::string& actual, const std::string& expected) {
  const size_t star = expected.find('*');
  bool ok = actual == expected;
  if (star != std::string::npos) {
    const std::string head = expected.substr(0, star);
    const std::string tail = expected.substr(star + 1);
    // For 'at=* bytes=…' the line must start with the text before '*', end with the text after it,
    // and hold between them a non-empty all-hex run; the size check keeps head and tail from
    // overlapping.
    ok = actual.size() > head.size() + tail.size() && actual.compare(0, head.size(), head) == 0 &&
         actual.compare(actual.size() - tail.size(), tail.size(), tail) == 0 &&
         IsHex(actual.substr(head.size(), actual.size() - head.size() - tail.size()));
  }
  if (ok) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "\n  actual:   " << actual << "\n  expected: " << expected;
}

using InstanceVfsTest = KitTest;

TEST_F(InstanceVfsTest, InstanceThatOverridesNothingGetsEveryDefault) {
  const std::unique_ptr<Instance> instance = Make("defaults");
  HostSide side;
  for (const EntryRow& row : Rows(side)) {
    SCOPED_TRACE("entry " + std::to_string(row.entry));
    // Cleared per row so the emptiness check below covers this entry alone, at every level.
    host_.ClearLogs();
    EXPECT_EQ(CallEntry(*instance, row.entry, side), row.byDefault);
    EXPECT_TRUE(host_.Logs().empty());
    EXPECT_TRUE(side.UrlsIntact());
    EXPECT_TRUE(side.ListingUntouched());
    EXPECT_EQ(BytesOf(side.stat), std::vector<uint8_t>(sizeof(STAT_STRUCTURE), kStatFill));
    EXPECT_EQ(BytesOf(side.cache), std::vector<uint8_t>(sizeof(side.cache), kCacheFill));
  }
}

TEST_F(InstanceVfsTest, ThrowingOperationsGiveEachEntrysFailureAnswer) {
  const std::unique_ptr<Instance> instance = Make("throwing");
  HostSide side;
  for (const EntryRow& row : Rows(side)) {
    SCOPED_TRACE("entry " + std::to_string(row.entry));
    // No log check here; only the answers and the untouched host memory are compared.
    EXPECT_EQ(CallEntry(*instance, row.entry, side), row.onFailure);
    EXPECT_TRUE(side.UrlsIntact());
    EXPECT_TRUE(side.ListingUntouched());
    EXPECT_EQ(BytesOf(side.cache), std::vector<uint8_t>(sizeof(side.cache), kCacheFill));
  }
}

TEST_F(InstanceVfsTest, EachEntryReachesItsOwnSlotWithTheHostsArguments) {
  const std::unique_ptr<Instance> instance = Make("recording");
  HostSide side;
  for (const EntryRow& row : Rows(side)) {
    SCOPED_TRACE("entry " + std::to_string(row.entry));
    host_.ClearLogs();
    EXPECT_EQ(CallEntry(*instance, row.entry, side), row.recorded);
    const std::vector<std::string> reports = Reports();
    ASSERT_EQ(reports.size(), 1u) << "one virtual call per entry";
    // 'r1 ' is the serial prefix of the first recording instance this test made.
    EXPECT_TRUE(LineMatches(reports[0], "r1 " + row.line));
    // The recording instance writes all over its URL copies.
    EXPECT_TRUE(side.UrlsIntact());
    // Gives any listing back through entry 26 before the next row and restores the sentinels.
    FreeListing(*instance, side);
  }
}

TEST_F(InstanceVfsTest, OperationsSeeAnOwnedCopyOfTheUrl) {
  const std::unique_ptr<Instance> instance = Make("recording");
  HostSide side;
  host_.ClearLogs();
  ASSERT_EQ(CallEntry(*instance, 1, side), 0x303);
  const std::string line = Reports().at(0);
  // Takes the hex run after ' at=' up to the next space: the address of the URL record the
  // operation saw.
  const size_t at = line.find(" at=") + 4;
  const std::string address = line.substr(at, line.find(' ', at) - at);
  EXPECT_NE(address, Hex(side.first.record()));
  // Same 88 bytes, so the same pointers to the host's own texts.
  EXPECT_EQ(line.substr(line.find(" bytes=") + 7), HexBytes(side.firstBytes.data(), 88));
  EXPECT_TRUE(side.UrlsIntact());
}

TEST_F(InstanceVfsTest, StatWritesStraightIntoTheHostsRecord) {
  const std::unique_ptr<Instance> instance = Make("recording");
  HostSide side;
  ASSERT_EQ(CallEntry(*instance, 14, side), 1717);
  STAT_STRUCTURE expected;
  Fill(expected, kStatFill);
  // These are the values the recording instance's Stat writes; every byte it does not assign keeps
  // kStatFill, so comparing whole records also covers reserved and padding bytes.
  expected.size = 0x123456789;
  expected.accessTime = -1;
  expected.modificationTime = 1700000000;
  expected.statusChangeTime = 42;
  expected.isDirectory = 1;
  expected.isRegular = 1;
  EXPECT_EQ(BytesOf(side.stat), BytesOf(expected)) << "reserved bytes keep the host's fill";
}

TEST_F(InstanceVfsTest, ConstructorEntersTheInstanceInRecordAndTable) {
  const std::unique_ptr<Instance> instance = Make("defaults");
  void* const object = instance->record().instanceObject;
  EXPECT_EQ(instance->table().instance, object);
  void* entries[27];
  // The table is 27 pointer-sized slots: the object in slot 0, then entries 1 to 26.
  static_assert(sizeof(entries) == sizeof(VFS_CALLBACKS));
  std::memcpy(entries, &instance->table(), sizeof(entries));
  for (int i = 1; i < 27; ++i) {
    EXPECT_NE(entries[i], nullptr) << "entry " << i;
    EXPECT_NE(reinterpret_cast<uintptr_t>(entries[i]), 0xcdcdcdcdcdcdcdcdu) << "entry " << i;
  }
}

TEST_F(InstanceVfsTest, TwoInstancesShareTheTrampolinesAndKeepTheirOwnCalls) {
  const std::unique_ptr<Instance> one = Make("recording");
  const std::unique_ptr<Instance> two = Make("recording");
  ASSERT_NE(one->table().instance, two->table().instance);
  // Entries 1 to 26 are the same functions; only entry 0 differs.
  EXPECT_EQ(std::memcmp(&one->table().open, &two->table().open, sizeof(VFS_CALLBACKS) - 8), 0);

  HostSide side;
  host_.ClearLogs();
  CallEntry(*two, 16, side);
  CallEntry(*one, 16, side);
  CallEntry(*two, 15, side);
  const std::string u1 = "pdf://host/a.jpg|host|a.jpg";
  EXPECT_EQ(Reports(), (std::vector<std::string>{"r2 Exists " + u1, "r1 Exists " + u1,
                                                 "r2 Close " + Hex(kContext)}));

  // The object is looked up in the table at every call, not kept.
  void* const own = one->table().instance;
  // Pointing one's slot 0 at two's object routes the next call to two, as 'r2' shows.
  one->table().instance = two->table().instance;
  host_.ClearLogs();
  CallEntry(*one, 16, side);
  // Restored before the check, so one's table holds its own object again even when the check
  // fails.
  one->table().instance = own;
  EXPECT_EQ(Reports(), std::vector<std::string>{"r2 Exists " + u1});
}

TEST_F(InstanceVfsTest, DestroyLeavesRecordAndTableAsWritten) {
  const std::unique_ptr<Instance> instance = Make("defaults");
  const std::vector<uint8_t> table = BytesOf(instance->table());
  void* const object = instance->record().instanceObject;
  host_.ClearLogs();
  instance->Destroy();
  // The add-on reports destroying the object at its address, then 'destroyed defaults' follows.
  EXPECT_EQ(Reports(), (std::vector<std::string>{"addon-destroy-instance " + Hex(object),
                                                 "destroyed defaults"}));
  // Destroy in this setup neither clears the table nor nulls the record's object pointer.
  EXPECT_EQ(BytesOf(instance->table()), table);
  EXPECT_EQ(instance->record().instanceObject, object);
}

}  // namespace
}  // namespace kit_test
