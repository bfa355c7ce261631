// Listings handed to the host (entries 24 and 25) and handed back to be
// freed (entry 26). The sanitizer build checks that every hand-over is freed
// exactly by entry 26 and that nothing is freed that was not handed out.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/kit/kit_harness.h"

namespace kit_test {
namespace {

using docleaf::host::Url;

// Preset values for the out-parameters, so untouched() can tell whether a failed listing wrote any
// of them.
VFS_DIRECTORY_ENTRY* const kNoEntries = reinterpret_cast<VFS_DIRECTORY_ENTRY*>(0x1);
constexpr int32_t kNoCount = -999;
constexpr uint8_t kRootFill = 0xEE;
// Extra bytes past the host's root buffer. They must keep kRootFill, which shows entry 25 never
// writes beyond kVfsRootPathSize.
constexpr size_t kRootGuard = 16;

// One listing call as the host makes it, freed through entry 26 when the
// test is done with it.
class Listing {
 public:
  // Entry 24 is called with a null root buffer. Any other value calls entry 25 with the guarded
  // root buffer.
  Listing(Instance& instance, int entry) : instance_(instance) {
    const Url url("pdf://host/", "host", "");
    VFS_CALLBACKS& t = instance.table();
    if (entry == 24) {
      ok_ = t.getDirectory(&instance.vfsRecord(), url.record(), &entries_, &count_, nullptr);
    } else {
      ok_ = t.listWithRootPath(&instance.vfsRecord(), url.record(), &entries_, &count_,
                               reinterpret_cast<char*>(root_.data()));
    }
  }
  // Frees only after a true answer. A false answer hands nothing over, and freeing the sentinel
  // pointer would be invalid.
  ~Listing() {
    if (ok_) instance_.table().freeDirectory(&instance_.vfsRecord(), entries_, count_);
  }
  // Non-copyable so the listing is freed through entry 26 exactly once.
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;

  bool ok() const { return ok_; }
  int32_t count() const { return count_; }
  VFS_DIRECTORY_ENTRY* entries() const { return entries_; }
  const VFS_DIRECTORY_ENTRY& at(int i) const { return entries_[i]; }
  const std::vector<uint8_t>& root() const { return root_; }
  // True only when all three outputs still hold their preset values, guard bytes included.
  bool untouched() const {
    return entries_ == kNoEntries && count_ == kNoCount &&
           root_ == std::vector<uint8_t>(root_.size(), kRootFill);
  }

 private:
  Instance& instance_;
  bool ok_ = false;
  VFS_DIRECTORY_ENTRY* entries_ = kNoEntries;
  int32_t count_ = kNoCount;
  std::vector<uint8_t> root_ = std::vector<uint8_t>(kVfsRootPathSize + kRootGuard, kRootFill);
};

// Both listing entries convert the same way; run every case through each.
class ListingTest : public KitTest, public ::testing::WithParamInterface<int> {
 protected:
  // Makes a "recording" instance and selects the listing it will return. A non-zero command answer
  // fails the test without stopping it.
  std::unique_ptr<Instance> Recording(const std::string& listing) {
    std::unique_ptr<Instance> instance = Make("recording");
    EXPECT_EQ(InstanceCommand(*instance, "test.listing", listing), 0);
    return instance;
  }
};

// The null check comes first because building a std::string from null is undefined. ASSERT here
// returns only from this helper.
void ExpectText(const char* actual, const std::string& expected) {
  ASSERT_NE(actual, nullptr);
  EXPECT_EQ(std::string(actual), expected);
}

TEST_P(ListingTest, EmptyListHandsOverAFreeableArray) {
  const auto instance = Recording("empty");
  const Listing listing(*instance, GetParam());
  EXPECT_TRUE(listing.ok());
  EXPECT_EQ(listing.count(), 0);
  // Even with zero entries a real allocation is handed over, which entry 26 must then free.
  EXPECT_NE(listing.entries(), kNoEntries) << "the zero-size allocation is handed over";
}

TEST_P(ListingTest, FalseAfterAddingEntriesHandsNothingOver) {
  const auto instance = Recording("false");
  // A root is set so that, for entry 25, a failed listing can also be shown to leave the root
  // buffer unwritten.
  ASSERT_EQ(InstanceCommand(*instance, "test.root", "10"), 0);
  const Listing listing(*instance, GetParam());
  EXPECT_FALSE(listing.ok());
  EXPECT_TRUE(listing.untouched());
}

TEST_P(ListingTest, EmptyTextsAreOneByteAllocations) {
  const auto instance = Recording("empty-texts");
  const Listing listing(*instance, GetParam());
  ASSERT_TRUE(listing.ok());
  ASSERT_EQ(listing.count(), 1);
  const VFS_DIRECTORY_ENTRY& entry = listing.at(0);
  ExpectText(entry.label, "");
  ExpectText(entry.secondLabel, "");
  ExpectText(entry.path, "");
  // Each empty text is its own allocation, so entry 26 can free every pointer separately.
  EXPECT_NE(entry.label, entry.secondLabel);
  EXPECT_NE(entry.label, entry.path);
  EXPECT_EQ(entry.properties, nullptr);
  EXPECT_EQ(entry.propertyCount, 0u);
  EXPECT_EQ(entry.isFolder, 0);
  EXPECT_EQ(entry.size, 0);
  EXPECT_EQ(entry.dateTime, 0);
}

// The recording add-on supplies properties that must come out sorted a, b, c, whatever order it
// stores them in.
TEST_P(ListingTest, PropertiesComeOutInNameOrder) {
  const auto instance = Recording("properties");
  const Listing listing(*instance, GetParam());
  ASSERT_TRUE(listing.ok());
  ASSERT_EQ(listing.count(), 2);
  const VFS_DIRECTORY_ENTRY& with = listing.at(0);
  ASSERT_EQ(with.propertyCount, 3u);
  ASSERT_NE(with.properties, nullptr);
  const char* const names[] = {"a", "b", "c"};
  const char* const values[] = {"1", "2", "3"};
  for (int i = 0; i < 3; ++i) {
    ExpectText(with.properties[i].name, names[i]);
    ExpectText(with.properties[i].value, values[i]);
  }
  const VFS_DIRECTORY_ENTRY& without = listing.at(1);
  EXPECT_EQ(without.properties, nullptr);
  EXPECT_EQ(without.propertyCount, 0u);
  ExpectText(without.label, "without");
}

TEST_P(ListingTest, InnerZeroByteEndsTheText) {
  const auto instance = Recording("inner-zero");
  const Listing listing(*instance, GetParam());
  ASSERT_TRUE(listing.ok());
  ASSERT_EQ(listing.count(), 1);
  const VFS_DIRECTORY_ENTRY& entry = listing.at(0);
  // Each text is cut at its first zero byte, so only the bytes before it survive.
  ExpectText(entry.label, "ab");
  ExpectText(entry.path, "pa");
  ExpectText(entry.secondLabel, "se");
  ASSERT_EQ(entry.propertyCount, 1u);
  ExpectText(entry.properties[0].name, "na");
  ExpectText(entry.properties[0].value, "va");
}

TEST_P(ListingTest, SeveralEntriesKeepTheirOrderAndValues) {
  const auto instance = Recording("several");
  const Listing listing(*instance, GetParam());
  ASSERT_TRUE(listing.ok());
  ASSERT_EQ(listing.count(), 3);
  struct Expected {
    const char* label;
    const char* secondLabel;
    const char* path;
    uint8_t isFolder;
    int64_t size;
    int64_t dateTime;
  };
  // Extremes such as -1, INT64_MAX and INT64_MIN must pass through unchanged, as must a folder
  // flag of 1.
  const Expected expected[] = {
      {"first", "", "pdf://x/first", 0, -1, 11},
      {"second", "two", "pdf://x/second/", 1, 2048, -22},
      {"third", "", "pdf://x/third", 0, INT64_MAX, INT64_MIN},
  };
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i].label);
    const VFS_DIRECTORY_ENTRY& entry = listing.at(i);
    ExpectText(entry.label, expected[i].label);
    ExpectText(entry.secondLabel, expected[i].secondLabel);
    ExpectText(entry.path, expected[i].path);
    EXPECT_EQ(entry.isFolder, expected[i].isFolder);
    EXPECT_EQ(entry.size, expected[i].size);
    EXPECT_EQ(entry.dateTime, expected[i].dateTime);
    EXPECT_EQ(entry.properties, nullptr);
    EXPECT_EQ(entry.propertyCount, 0u);
  }
}

TEST_P(ListingTest, EntryOfAThrowingInstanceHandsNothingOver) {
  const std::unique_ptr<Instance> instance = Make("throwing");
  const Listing listing(*instance, GetParam());
  EXPECT_FALSE(listing.ok());
  EXPECT_TRUE(listing.untouched());
}

TEST_P(ListingTest, DefaultListingAnswersFalseAndTouchesNothing) {
  const std::unique_ptr<Instance> instance = Make("defaults");
  const Listing listing(*instance, GetParam());
  EXPECT_FALSE(listing.ok());
  EXPECT_TRUE(listing.untouched());
}

INSTANTIATE_TEST_SUITE_P(Entries, ListingTest, ::testing::Values(24, 25),
                         [](const ::testing::TestParamInfo<int>& info) {
                           // Names the instantiations after the entries instead of their numbers.
                           return info.param == 24 ? "GetDirectory" : "ListWithRootPath";
                         });

// Entry 25's root path: cut to 1023 bytes, then zeros to the end of the
// host's 1024-byte buffer and not one byte beyond.
class RootPathTest : public KitTest, public ::testing::WithParamInterface<size_t> {};

// Worked example for length 5000: kept is 1023, bytes 0 to 1022 hold the pattern, byte 1023 is
// zero, and the 16 guard bytes keep 0xEE. For length 0 the whole 1024-byte buffer is zeros.
TEST_P(RootPathTest, FillsTheWholeBufferAndStaysInside) {
  const size_t length = GetParam();
  const std::unique_ptr<Instance> instance = Make("recording");
  ASSERT_EQ(InstanceCommand(*instance, "test.listing", "empty"), 0);
  ASSERT_EQ(InstanceCommand(*instance, "test.root", std::to_string(length)), 0);
  const Listing listing(*instance, 25);
  ASSERT_TRUE(listing.ok());

  const size_t kept = std::min(length, kVfsRootPathSize - 1);
  std::vector<uint8_t> expected(listing.root().size(), kRootFill);
  const std::string text = Pattern(kept);
  std::copy(text.begin(), text.end(), expected.begin());
  std::fill(expected.begin() + kept, expected.begin() + kVfsRootPathSize, 0);
  EXPECT_EQ(listing.root(), expected);
}

// The lengths cover empty, the limit of 1023 on each side, and far over it.
INSTANTIATE_TEST_SUITE_P(Lengths, RootPathTest,
                         ::testing::Values(0, 1, 1022, 1023, 1024, 1025, 5000));

// Entry 26 on arrays the test builds itself, all allocated with malloc as
// the kit's own are.
using FreeDirectoryTest = KitTest;

// Allocates with malloc so entry 26 frees memory of the same kind it frees for the kit's own
// listings. The fill byte makes every pointer field garbage unless the test sets it.
VFS_DIRECTORY_ENTRY* MallocEntries(size_t count, uint8_t fill) {
  auto* entries =
      static_cast<VFS_DIRECTORY_ENTRY*>(std::malloc(count * sizeof(VFS_DIRECTORY_ENTRY)));
  std::memset(static_cast<void*>(entries), fill, count * sizeof(VFS_DIRECTORY_ENTRY));
  return entries;
}

TEST_F(FreeDirectoryTest, CountZeroOrNegativeFreesOnlyTheArray) {
  const std::unique_ptr<Instance> instance = Make("defaults");
  // A count of 0 or below means no entries are walked, so the garbage pointers inside are never
  // touched. INT32_MIN covers the extreme.
  for (const int32_t count : {0, -1, INT32_MIN}) {
    SCOPED_TRACE(count);
    // Garbage pointers inside: freeing any of them would crash.
    VFS_DIRECTORY_ENTRY* entries = MallocEntries(2, 0xEE);
    instance->table().freeDirectory(&instance->vfsRecord(), entries, count);
  }
}

TEST_F(FreeDirectoryTest, NullArrayWithNoCountIsHarmless) {
  const std::unique_ptr<Instance> instance = Make("defaults");
  for (const int32_t count : {0, -1}) {
    instance->table().freeDirectory(&instance->vfsRecord(), nullptr, count);
  }
}

TEST_F(FreeDirectoryTest, NullPropertiesSkipThePairsWhateverTheCount) {
  const std::unique_ptr<Instance> instance = Make("defaults");
  // Zero fill gives null pointers and zero numbers, apart from the fields set below.
  VFS_DIRECTORY_ENTRY* entries = MallocEntries(1, 0);
  entries[0].label = strdup("label");
  entries[0].secondLabel = strdup("");
  entries[0].path = strdup("pdf://x/label");
  entries[0].properties = nullptr;
  // A non-zero count with null properties must skip the pairs. The three strdup texts are still
  // expected to be freed, which the sanitizer build checks.
  entries[0].propertyCount = 7;
  instance->table().freeDirectory(&instance->vfsRecord(), entries, 1);
}

TEST_F(FreeDirectoryTest, TheRecordIsNotConsulted) {
  const std::unique_ptr<Instance> instance = Make("recording");
  ASSERT_EQ(InstanceCommand(*instance, "test.listing", "properties"), 0);
  VFS_DIRECTORY_ENTRY* entries = nullptr;
  int32_t count = 0;
  const Url url("pdf://host/", "host", "");
  ASSERT_TRUE(instance->table().getDirectory(&instance->vfsRecord(), url.record(), &entries, &count,
                                             nullptr));
  host_.ClearLogs();
  // A null record shows that entry 26 frees from the array and count alone, with no instance call
  // and so no log.
  instance->table().freeDirectory(nullptr, entries, count);
  EXPECT_TRUE(host_.Logs().empty()) << "no instance operation takes part";
}

}  // namespace
}  // namespace kit_test
