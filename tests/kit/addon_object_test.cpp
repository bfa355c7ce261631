// ADDON_Create and the add-on-level entries: who is asked to create an
// instance, what comes back and is refused, the single-instance rule, and
// the destroy entries.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tests/kit/kit_harness.h"

namespace kit_test {
namespace {

using orlune::addon::IAddonInstance;

// Resolves symbolic links so that two spellings of the same library compare equal. realpath with a
// null buffer returns malloc'd memory, hence the free deleter. When resolution fails, the path is
// returned as given, so a missing file still compares as text.
std::string RealPath(const std::string& path) {
  std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
  return resolved ? std::string(resolved.get()) : path;
}

// The library an address lies in, or "" when none.
std::string LibraryOf(const void* address) {
  // dladdr answers 0 when the address lies in no loaded object. A null file name is treated the
  // same way, so the caller compares against an empty string instead of dereferencing null.
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return "";
  return RealPath(info.dli_fname);
}

// The parameter picks the library under test: "docleaf" loads the host's default library, and any
// other value loads the test add-on.
class CreateTest : public ::testing::TestWithParam<std::string> {};

TEST_P(CreateTest, FillsTheCallbackTableAndRegistersTheObject) {
  const std::string library =
      GetParam() == "docleaf" ? Host::DefaultLibraryPath() : TestAddonPath();
  Host host(library);
  // Precondition: the interface carries no add-on object before Create, so a non-null value
  // afterwards can only have come from ADDON_Create.
  ASSERT_EQ(host.interface().addonObject, nullptr);
  ASSERT_EQ(host.Create(), 0);

  EXPECT_NE(host.addonObject(), nullptr);
  // Views the callback table as eight raw pointers. The static_assert stops compilation if the
  // table ever stops being exactly eight pointers wide, instead of letting the copy read past it
  // or miss entries.
  void* entries[8];
  static_assert(sizeof(entries) == sizeof(ADDON_CALLBACKS));
  std::memcpy(entries, &host.callbacks(), sizeof(entries));
  EXPECT_EQ(entries[0], nullptr) << "entry 0 is reserved and written null";
  std::set<void*> distinct;
  for (int i = 1; i < 8; ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    // Each filled entry must point into the library that was loaded. Both sides are resolved so
    // that a symlinked test path still matches what dladdr reports.
    EXPECT_EQ(LibraryOf(entries[i]), RealPath(library));
    distinct.insert(entries[i]);
  }
  // Seven distinct addresses for entries 1 to 7 means no two callbacks share one function.
  EXPECT_EQ(distinct.size(), 7u) << "every entry is its own function";
  EXPECT_TRUE(host.Logs().empty());
}

INSTANTIATE_TEST_SUITE_P(Libraries, CreateTest, ::testing::Values("docleaf", "kit_test_addon"));

// The add-on object's Create answer reaches the host; set through the
// environment because it runs inside ADDON_Create.
class CreateStatusTest : public ::testing::Test {
 protected:
  // The variable is read inside ADDON_Create, so it is removed after every test. Otherwise a later
  // test in the same process would inherit the forced status.
  void TearDown() override { unsetenv("KIT_TEST_ADDON_CREATE"); }
};

TEST_F(CreateStatusTest, PassesTheObjectsStatusUnchanged) {
  // 17 is not a status the kit defines, so seeing it come back shows the value is passed through
  // rather than mapped.
  setenv("KIT_TEST_ADDON_CREATE", "17", 1);
  Host host(TestAddonPath());
  EXPECT_EQ(host.Create(), 17);
  ASSERT_NE(host.addonObject(), nullptr);
  // The driver only destroys objects it got a success for.
  host.callbacks().destroy(host.addonObject());
  // Exactly one report-level message, the add-on's destruction, shows that destroy ran once on the
  // object that was kept.
  EXPECT_EQ(TextsAt(host, kReportLevel), std::vector<std::string>{"addon destroyed"});
}

TEST_F(CreateStatusTest, AnExceptionFromCreateAnswersFailed) {
  // The add-on object's Create throws, and the host must see 5 instead of the exception escaping
  // ADDON_Create.
  setenv("KIT_TEST_ADDON_CREATE", "throw", 1);
  Host host(TestAddonPath());
  EXPECT_EQ(host.Create(), 5);
  // Whatever the kit leaves registered, the object that failed is gone with
  // its failure or still usable; the sanitizer build sees any leak.
  if (host.addonObject() != nullptr) host.callbacks().destroy(host.addonObject());
}

// --- addon_create_instance without a parent ---------------------------------

struct CreateCase {
  // Case name, used both as the gtest parameter name and by PrintTo.
  const char* name;
  // Behaviour the test add-on is switched to via the test.mode command before the request.
  const char* mode;
  // Status the add-on's own create answers.
  int createStatus;
  // Status the host must receive from Create.
  int expected;
  // Whether the record's instanceObject is non-null afterwards.
  bool keepsObject;
  const char* refusal;    // the level-4 text, or null for none
  const char* destroyed;  // the report of a refused object's deletion, or null
};
// Without this overload gtest would print the struct as raw bytes in failure messages.
void PrintTo(const CreateCase& c, std::ostream* os) { *os << c.name; }

class CreateInstanceTest : public KitTest, public ::testing::WithParamInterface<CreateCase> {};

TEST_P(CreateInstanceTest, ChecksWhatComesBack) {
  const CreateCase& c = GetParam();
  ASSERT_EQ(Command("test.mode", c.mode), 0);
  ASSERT_EQ(Command("test.create-status", std::to_string(c.createStatus)), 0);
  // Clears the logs after configuring the add-on, so the checks below see only what the create
  // request produced.
  host_.ClearLogs();

  Instance instance(host_, kType);
  EXPECT_EQ(instance.Create(), c.expected);

  IAddonInstance* const object = instance.record().instanceObject;
  EXPECT_EQ(object != nullptr, c.keepsObject);
  const std::vector<std::string> refusals = Refusals();
  if (c.refusal != nullptr) {
    EXPECT_EQ(refusals, std::vector<std::string>{c.refusal});
  } else {
    // The streamed message is evaluated only when the expectation fails, that is when refusals is
    // non-empty, so front() is valid there.
    EXPECT_TRUE(refusals.empty()) << refusals.front();
  }
  const std::vector<std::string> reports = Reports();
  ASSERT_FALSE(reports.empty());
  // The add-on is asked first in every case, even those that end refused.
  EXPECT_EQ(reports.front(), "addon-create type=5 mode=" + std::string(c.mode));
  if (c.destroyed != nullptr) {
    // A refused object is deleted by the kit as the last step and exactly once. For example,
    // "other-type" ends with "destroyed other-type" and no second copy.
    EXPECT_EQ(reports.back(), c.destroyed);
    EXPECT_EQ(std::count(reports.begin(), reports.end(), c.destroyed), 1);
  }

  // An object kept beside a status other than OK is still the host's to
  // destroy.
  if (object != nullptr && c.expected != 0) {
    // Without this call an object kept alongside a non-OK status would leak, because the harness
    // leaves it to the test.
    host_.callbacks().destroyInstance(host_.addonObject(), &instance.record());
  }
}

// Worked example: in WrongTypeIsRefusedWhateverTheStatus the add-on answers 6 with an object of
// another type. The host still receives 5, the object is deleted and the record stays empty. A
// missing object with status 0 is likewise turned into 5 with the empty-instance refusal. Any
// other status without an object, including -3, passes through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Branches, CreateInstanceTest,
    ::testing::Values(
        CreateCase{"RightTypeOk", "plain", 0, 0, true, nullptr, nullptr},
        CreateCase{"RightTypeKeepsOtherStatus", "plain", 17, 17, true, nullptr, nullptr},
        CreateCase{"RightTypeKeepsFailed", "plain", 5, 5, true, nullptr, nullptr},
        CreateCase{"FileSystemInstanceOk", "defaults", 0, 0, true, nullptr, nullptr},
        CreateCase{"WrongTypeIsRefused", "other-type", 0, 5, false, kWrongTypeText,
                   "destroyed other-type"},
        CreateCase{"WrongTypeIsRefusedWhateverTheStatus", "other-type", 6, 5, false, kWrongTypeText,
                   "destroyed other-type"},
        CreateCase{"NoObjectWithOkIsRefused", "none", 0, 5, false, kEmptyInstanceText, nullptr},
        CreateCase{"BaseAnswersNotImplemented", "base", 0, 6, false, nullptr, nullptr},
        CreateCase{"NoObjectPassesOtherStatus", "none", 17, 17, false, nullptr, nullptr},
        CreateCase{"NoObjectPassesNegativeStatus", "none", -3, -3, false, nullptr, nullptr},
        CreateCase{"NoObjectPassesFailed", "none", 5, 5, false, nullptr, nullptr}),
    [](const ::testing::TestParamInfo<CreateCase>& info) { return info.param.name; });

// Exceptions end the request with 5 and no object in the record. Whether
// the kit also logs them is its own choice, so only the answer is checked.
struct ThrowCase {
  // Mode that makes the add-on throw during create.
  const char* mode;
  // The report that must appear somewhere among the logs. Only presence is checked, not position.
  const char* report;
};
void PrintTo(const ThrowCase& c, std::ostream* os) { *os << c.mode; }

class CreateInstanceThrowsTest : public KitTest, public ::testing::WithParamInterface<ThrowCase> {};

TEST_P(CreateInstanceThrowsTest, AnswersFailedWithNoObject) {
  ASSERT_EQ(Command("test.mode", GetParam().mode), 0);
  host_.ClearLogs();
  Instance instance(host_, kType);
  // A stale pointer here must not survive the failure.
  instance.record().instanceObject = reinterpret_cast<IAddonInstance*>(0x1);
  EXPECT_EQ(instance.Create(), 5);
  EXPECT_EQ(instance.record().instanceObject, nullptr);
  const std::vector<std::string> reports = Reports();
  EXPECT_NE(std::find(reports.begin(), reports.end(), GetParam().report), reports.end());
}

// bad-alloc throws from the add-on's create, while ctor-throws throws from a derived constructor
// after the base part has already been entered in the record.
INSTANTIATE_TEST_SUITE_P(Exceptions, CreateInstanceThrowsTest,
                         ::testing::Values(ThrowCase{"bad-alloc", "create-threw std::bad_alloc"},
                                           // The base constructor has entered the object in the
                                           // record before the derived one throws.
                                           ThrowCase{"ctor-throws",
                                                     "create-threw derived constructor failed"}));

// --- addon_create_instance with a parent ------------------------------------

struct ParentCase {
  // Case name, used as the gtest parameter name.
  const char* name;
  // Answer the parent gives to the child request, as text for test.child. For example, "5+object"
  // means status 5 with an object set, and "throw" makes the parent throw.
  const char* childAnswer;
  int expected;
  // Whether the add-on's own create is reached after the parent answers.
  bool addonAsked;
  bool keepsObject;
  const char* refusal;
};
void PrintTo(const ParentCase& c, std::ostream* os) { *os << c.name; }

class ParentTest : public KitTest, public ::testing::WithParamInterface<ParentCase> {};

TEST_P(ParentTest, AsksTheParentFirst) {
  const ParentCase& c = GetParam();
  // The parent is a real, successfully created instance, so its object can be handed in as the
  // parent of the child record.
  const std::unique_ptr<Instance> parent = Make("plain");
  ASSERT_EQ(Command("test.child", c.childAnswer), 0);
  ASSERT_EQ(Command("test.mode", "plain"), 0);
  host_.ClearLogs();

  Instance child(host_, kType, parent->record().instanceObject);
  EXPECT_EQ(child.Create(), c.expected);

  std::vector<std::string> expectedReports = {"child-request type=5"};
  // Only the parent's "not implemented" answer (6) falls through to the add-on's create; every
  // other answer ends the request at the parent.
  if (c.addonAsked) expectedReports.push_back("addon-create type=5 mode=plain");
  EXPECT_EQ(Reports(), expectedReports);
  IAddonInstance* const object = child.record().instanceObject;
  EXPECT_EQ(object != nullptr, c.keepsObject);
  // The child must never be given the parent's own object, whatever the parent answers.
  EXPECT_NE(object, parent->record().instanceObject);
  if (c.refusal != nullptr) {
    EXPECT_EQ(Refusals(), std::vector<std::string>{c.refusal});
  } else {
    EXPECT_TRUE(Refusals().empty());
  }
  if (object != nullptr && c.expected != 0) {
    host_.callbacks().destroyInstance(host_.addonObject(), &child.record());
  }
}

// OkWithoutObject shows that status 0 with no object becomes 5 with the empty-instance refusal,
// the same rule as without a parent. Throws shows that an exception from the parent becomes 5 with
// no object kept.
INSTANTIATE_TEST_SUITE_P(
    Answers, ParentTest,
    ::testing::Values(ParentCase{"NotImplementedAsksTheAddon", "6", 0, true, true, nullptr},
                      ParentCase{"OkWithObject", "0+object", 0, false, true, nullptr},
                      ParentCase{"FailedWithoutObject", "5", 5, false, false, nullptr},
                      ParentCase{"FailedWithObject", "5+object", 5, false, true, nullptr},
                      ParentCase{"OtherStatus", "17", 17, false, false, nullptr},
                      ParentCase{"OkWithoutObject", "0", 5, false, false, kEmptyInstanceText},
                      ParentCase{"Throws", "throw", 5, false, false, nullptr}),
    [](const ::testing::TestParamInfo<ParentCase>& info) { return info.param.name; });

// --- the single-instance rule -----------------------------------------------

// Sets the host's single-instance fields for as long as it lives; made after
// the instances of a test, so they are destroyed by the add-on again.
class SingleInstanceRun {
 public:
  // Writes both fields straight into the host's interface. The destructor sets them to null rather
  // than restoring earlier values.
  SingleInstanceRun(Host& host, IAddonInstance* object, ADDON_INSTANCE_RECORD* first)
      : host_(host) {
    host_.interface().singleInstanceObject = object;
    host_.interface().firstInstance = first;
  }
  ~SingleInstanceRun() {
    host_.interface().singleInstanceObject = nullptr;
    host_.interface().firstInstance = nullptr;
  }
  // Non-copyable so the fields are cleared once, by the single owner.
  SingleInstanceRun(const SingleInstanceRun&) = delete;
  SingleInstanceRun& operator=(const SingleInstanceRun&) = delete;

 private:
  Host& host_;
};

using SingleInstanceTest = KitTest;

TEST_F(SingleInstanceTest, FirstRecordOfTheSameTypeGetsTheObjectWithoutAnyCreate) {
  const std::unique_ptr<Instance> single = Make("plain");
  IAddonInstance* const object = single->record().instanceObject;
  Instance first(host_, kType);
  // Declared after single and first, so it is destroyed before them. The fields are therefore
  // already null when those instances are destroyed, and the add-on really deletes them.
  const SingleInstanceRun run(host_, object, &first.record());
  host_.ClearLogs();

  // Status 0 and the single object in the record, with no logs checked here, since logs were
  // cleared just before.
  EXPECT_EQ(first.Create(), 0);
  EXPECT_EQ(first.record().instanceObject, object);
  // destroyInstance does nothing at all while the single instance runs.
  first.Destroy();
  // front() is evaluated only when the expectation fails, which requires at least one log entry.
  EXPECT_TRUE(host_.Logs().empty()) << host_.Logs().front().text;
  // Destroy leaves the record's pointer as it was, because the call did nothing.
  EXPECT_EQ(first.record().instanceObject, object);
}

struct OtherRequest {
  const char* name;
  // Whether the single-instance firstInstance field points at this request's record.
  bool onFirstRecord;
  // Instance type requested; kType + 1 gives a different type on the first record.
  int32_t type;
};
void PrintTo(const OtherRequest& c, std::ostream* os) { *os << c.name; }

class SingleInstanceOtherRequestTest : public SingleInstanceTest,
                                       public ::testing::WithParamInterface<OtherRequest> {};

TEST_P(SingleInstanceOtherRequestTest, FileSystemInstanceCannotBeMade) {
  const std::unique_ptr<Instance> single = Make("plain");
  Instance request(host_, GetParam().type);
  const SingleInstanceRun run(host_, single->record().instanceObject,
                              GetParam().onFirstRecord ? &request.record() : &single->record());
  // "defaults" makes the add-on try to build a file-system instance, which the running single
  // instance refuses.
  ASSERT_EQ(Command("test.mode", "defaults"), 0);
  // Snapshots the callback table so the refusal can be shown to write none of it.
  const std::vector<uint8_t> tableBefore = BytesOf(request.table());
  host_.ClearLogs();

  EXPECT_EQ(request.Create(), 5);

  // The add-on's create is reached and then throws with the single-instance text. The kit reports
  // that and the host receives 5.
  EXPECT_EQ(Reports(),
            (std::vector<std::string>{
                "addon-create type=" + std::to_string(GetParam().type) + " mode=defaults",
                std::string("create-threw ") + kSingleInstanceText}));
  EXPECT_EQ(request.record().instanceObject, nullptr);
  EXPECT_EQ(BytesOf(request.table()), tableBefore) << "all 27 entries stay as the host left them";
  // The setting entries were written before the refusal: the same functions
  // as any other instance's.
  EXPECT_EQ(BytesOf(request.settings()), BytesOf(single->settings()));
}

INSTANTIATE_TEST_SUITE_P(Requests, SingleInstanceOtherRequestTest,
                         ::testing::Values(OtherRequest{"AnotherRecord", false, kType},
                                           OtherRequest{"FirstRecordOtherType", true, kType + 1}),
                         [](const ::testing::TestParamInfo<OtherRequest>& info) {
                           return info.param.name;
                         });

// --- addon_destroy_instance -------------------------------------------------

TEST_F(KitTest, DestroyInstanceAsksTheAddonThenDeletesTheObject) {
  const std::unique_ptr<Instance> instance = Make("plain");
  IAddonInstance* const object = instance->record().instanceObject;
  host_.ClearLogs();

  instance->Destroy();

  // Order matters: the add-on is asked first with the object's address, then the kit deletes the
  // object.
  EXPECT_EQ(Reports(),
            (std::vector<std::string>{"addon-destroy-instance " + Hex(object), "destroyed plain"}));
  // The kit deletes the object but leaves the pointer in the record as it was.
  EXPECT_EQ(instance->record().instanceObject, object) << "the record's field is not written";
}

TEST_F(KitTest, DestroyInstanceRereadsTheRecordAfterTheAddon) {
  const std::unique_ptr<Instance> instance = Make("plain");
  IAddonInstance* const object = instance->record().instanceObject;
  // Makes the add-on delete the object itself and clear the record during its destroy call.
  ASSERT_EQ(Command("test.destroy-takes", "1"), 0);
  host_.ClearLogs();

  instance->Destroy();

  // The add-on deleted it and cleared the record: no second delete.
  EXPECT_EQ(Reports(),
            (std::vector<std::string>{"addon-destroy-instance " + Hex(object), "destroyed plain"}));
  // Because the kit reads the record again after the add-on returns, it sees null and skips its
  // own delete.
  EXPECT_EQ(instance->record().instanceObject, nullptr);
}

TEST_F(KitTest, DestroyInstanceWithoutObjectOnlyAsksTheAddon) {
  Instance instance(host_, kType);
  host_.callbacks().destroyInstance(host_.addonObject(), &instance.record());
  // A record with no object still reaches the add-on, which logs the null pointer as 0. Nothing is
  // deleted.
  EXPECT_EQ(Reports(), std::vector<std::string>{"addon-destroy-instance 0"});
}

TEST_F(KitTest, DestroyInstanceOfTheAddonObjectDoesNothing) {
  Instance instance(host_, kType);
  // Points the record at the add-on object itself, which destroyInstance must leave alone.
  instance.record().instanceObject = static_cast<IAddonInstance*>(host_.addonObject());
  host_.callbacks().destroyInstance(host_.addonObject(), &instance.record());
  EXPECT_TRUE(host_.Logs().empty()) << host_.Logs().front().text;
  // Reset before the Instance is torn down, so nothing later treats the add-on object as an
  // instance.
  instance.record().instanceObject = nullptr;
  // The add-on object is alive and answers.
  EXPECT_EQ(Command("test.reply", "0"), 0);
}

TEST_F(SingleInstanceTest, DestroyInstanceDoesNothingWhileASingleInstanceRuns) {
  const std::unique_ptr<Instance> single = Make("plain");
  const std::unique_ptr<Instance> other = Make("plain");
  // Only the single object is set; firstInstance stays null.
  const SingleInstanceRun run(host_, single->record().instanceObject, nullptr);
  host_.ClearLogs();

  host_.callbacks().destroyInstance(host_.addonObject(), &other->record());

  // Not even the add-on's destroy-instance log appears, so the request is dropped before the
  // add-on is asked.
  EXPECT_TRUE(host_.Logs().empty()) << host_.Logs().front().text;
}

// --- addon_destroy ----------------------------------------------------------

TEST_F(KitTest, DestroyWithNullDoesNothing) {
  // Null is ignored without logging, and the add-on object keeps answering commands.
  host_.callbacks().destroy(nullptr);
  EXPECT_TRUE(host_.Logs().empty());
  EXPECT_EQ(Command("test.reply", "0"), 0);
}

TEST_F(KitTest, DestroyDeletesTheAddonObjectOnce) {
  void* const object = host_.addonObject();
  host_.Destroy();
  // One report line shows the add-on object was deleted exactly once.
  EXPECT_EQ(Reports(), std::vector<std::string>{"addon destroyed"});
  // destroy does not write through to the host's stored pointer.
  EXPECT_EQ(host_.addonObject(), object) << "the host's record keeps its value";
}

}  // namespace
}  // namespace kit_test
