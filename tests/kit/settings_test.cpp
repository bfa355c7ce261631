// The four setting-change callbacks of both tables: the text each value
// reaches the object as, and the object's status handed back unchanged.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/kit/kit_harness.h"

namespace kit_test {
namespace {

enum class Kind { String, Bool, Int, Float };

struct ValueCase {
  const char* name;  // test name
  Kind kind;
  std::string settingName;
  std::string text;  // String
  uint8_t flag;      // Bool: the byte the host passes
  int32_t number;    // Int
  float real;        // Float
  std::string expected;
};
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

ValueCase Text(const char* name, std::string settingName, std::string text) {
  std::string expected = text;
  return {name, Kind::String, std::move(settingName), std::move(text), 0, 0, 0.0f, expected};
}
ValueCase Flag(const char* name, uint8_t flag, std::string expected) {
  return {name, Kind::Bool, "flag", "", flag, 0, 0.0f, std::move(expected)};
}
ValueCase Number(const char* name, int32_t number, std::string expected) {
  return {name, Kind::Int, "number", "", 0, number, 0.0f, std::move(expected)};
}
ValueCase Real(const char* name, float real, std::string expected) {
  return {name, Kind::Float, "real", "", 0, 0, real, std::move(expected)};
}

// The four entries of either table, as the host calls them.
struct SettingEntries {
  int32_t (*text)(void*, const char*, const char*);
  int32_t (*flag)(void*, const char*, ADDON_FLAG_ARGUMENT);
  int32_t (*number)(void*, const char*, int32_t);
  int32_t (*real)(void*, const char*, float);
  void* object;

  int32_t Send(const ValueCase& c) const {
    const char* name = c.settingName.c_str();
    switch (c.kind) {
      case Kind::String:
        return text(object, name, c.text.c_str());
      case Kind::Bool:
        return flag(object, name, c.flag);
      case Kind::Int:
        return number(object, name, c.number);
      case Kind::Float:
        return real(object, name, c.real);
    }
    return -12345;
  }
};

SettingEntries AddonEntries(Host& host) {
  ADDON_CALLBACKS& t = host.callbacks();
  return {t.settingChangedString, t.settingChangedBool, t.settingChangedInt, t.settingChangedFloat,
          host.addonObject()};
}

SettingEntries InstanceEntries(Instance& instance) {
  INSTANCE_SETTING_CALLBACKS& t = instance.settings();
  return {t.settingChangedString, t.settingChangedBool, t.settingChangedInt, t.settingChangedFloat,
          instance.record().instanceObject};
}

const std::string kFloatMax = "340282346638528859811704183484516925440.000000";

class SettingValueTest : public KitTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(SettingValueTest, ReachesTheAddonObjectAsText) {
  const ValueCase& c = GetParam();
  ASSERT_EQ(Command("test.reply", "0"), 0);
  EXPECT_EQ(AddonEntries(host_).Send(c), 0);
  EXPECT_EQ(Reports(), std::vector<std::string>{"setting|" + c.settingName + "|" + c.expected});
}

TEST_P(SettingValueTest, ReachesTheInstanceAsText) {
  const ValueCase& c = GetParam();
  const std::unique_ptr<Instance> instance = Make("recording");
  host_.ClearLogs();
  EXPECT_EQ(InstanceEntries(*instance).Send(c), 0);
  EXPECT_EQ(Reports(),
            std::vector<std::string>{"r1 instance-setting|" + c.settingName + "|" + c.expected});
}

INSTANTIATE_TEST_SUITE_P(
    Values, SettingValueTest,
    ::testing::Values(
        Text("PlainText", "name", "some value"), Text("EmptyValue", "name", ""),
        Text("EmptyName", "", "value"), Text("EightBitText", "n\xc3\xa4me", "v\xc3\xa4lue\xff"),
        Text("LongText", "long", Pattern(5000)), Flag("FalseByte", 0, "0"),
        Flag("TrueByte", 1, "1"), Flag("OtherNonZeroByte", 2, "1"), Flag("HighByte", 0x80, "1"),
        Number("Zero", 0, "0"), Number("MinusOne", -1, "-1"), Number("Positive", 42, "42"),
        Number("LargestInt", INT_MAX, "2147483647"), Number("SmallestInt", INT_MIN, "-2147483648"),
        Real("Half", 0.5f, "0.500000"), Real("NegativeFraction", -1.25f, "-1.250000"),
        Real("Hundred", 100.0f, "100.000000"), Real("NegativeZero", -0.0f, "-0.000000"),
        Real("BelowSixDigits", 1e-7f, "0.000000"), Real("WidenedTenth", 0.1f, "0.100000"),
        Real("LargestFloat", FLT_MAX, kFloatMax),
        Real("MostNegativeFloat", -FLT_MAX, "-" + kFloatMax)),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return info.param.name; });

// The host passes a flag as one byte of a wider argument register and leaves
// the bits above it as they happen to be: only the low 8 bits may count,
// whichever compiler built the kit.
TEST_F(KitTest, FlagIsJudgedByItsLowEightBitsOnly) {
  // Called through a 32-bit parameter, so the high bits reach the callee
  // even if the kit's parameter type ever goes back to a single byte.
  using WideFlagCall = int32_t (*)(void*, const char*, uint32_t);
  const std::unique_ptr<Instance> instance = Make("recording");
  ASSERT_EQ(Command("test.reply", "0"), 0);
  const std::vector<std::pair<uint32_t, std::string>> flags = {
      {0x100, "0"}, {0x101, "1"}, {0xFFFFFF00, "0"}, {0xFFFFFF01, "1"}};
  for (const SettingEntries& entries : {AddonEntries(host_), InstanceEntries(*instance)}) {
    const auto wide = reinterpret_cast<WideFlagCall>(entries.flag);
    for (const auto& [flag, expected] : flags) {
      SCOPED_TRACE(::testing::Message() << std::hex << "0x" << flag);
      host_.ClearLogs();
      EXPECT_EQ(wide(entries.object, "flag", flag), 0);
      const std::vector<std::string> reports = Reports();
      ASSERT_EQ(reports.size(), 1u);
      const std::string tail = "setting|flag|" + expected;
      const bool endsWithTail =
          reports[0].size() >= tail.size() &&
          reports[0].compare(reports[0].size() - tail.size(), tail.size(), tail) == 0;
      EXPECT_TRUE(endsWithTail) << reports[0] << " does not end in " << tail;
    }
  }
}

TEST(SettingValueTextTest, LargestFloatIsFortySixCharacters) {
  // 39 digits, the point and six zeros: nothing may be cut.
  EXPECT_EQ(kFloatMax.size(), 46u);
  EXPECT_EQ(kFloatMax.find('.'), 39u);
}

// A setting change's status comes back unchanged, named or not, through all
// four entries of both tables.
class SettingStatusTest : public KitTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(SettingStatusTest, ComesBackUnchanged) {
  const std::unique_ptr<Instance> instance = Make("recording");
  const std::string status = std::to_string(GetParam());
  ASSERT_EQ(Command("test.reply", status), 0);
  const std::vector<ValueCase> sends = {Text("", "s", "v"), Flag("", 1, "1"), Number("", 3, "3"),
                                        Real("", 1.5f, "1.500000")};
  for (const SettingEntries& entries : {AddonEntries(host_), InstanceEntries(*instance)}) {
    for (const ValueCase& send : sends) {
      SCOPED_TRACE(send.settingName);
      EXPECT_EQ(entries.Send(send), GetParam());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Statuses, SettingStatusTest,
                         ::testing::Values(0, 4, 5, 6, 17, -1, INT_MIN, INT_MAX));

// An exception out of the operation is a failed setting change.
TEST_F(KitTest, SettingOperationThatThrowsAnswersFailed) {
  const std::unique_ptr<Instance> instance = Make("throwing");
  const SettingEntries entries = InstanceEntries(*instance);
  for (const ValueCase& send :
       {Text("", "s", "v"), Flag("", 0, "0"), Number("", 1, "1"), Real("", 2.0f, "2.000000")}) {
    SCOPED_TRACE(send.settingName);
    EXPECT_EQ(entries.Send(send), 5);
  }
  // The add-on object's command parser throws on an unknown command.
  EXPECT_EQ(Command("test.no-such-command", ""), 5);
}

// An instance that overrides nothing keeps the default answer.
TEST_F(KitTest, DefaultInstanceAnswersUnhandled) {
  const std::unique_ptr<Instance> instance = Make("defaults");
  const SettingEntries entries = InstanceEntries(*instance);
  for (const ValueCase& send :
       {Text("", "s", "v"), Flag("", 1, "1"), Number("", 1, "1"), Real("", 1.0f, "1.000000")}) {
    EXPECT_EQ(entries.Send(send), 4);
  }
}

// docleaf.so has no settings: both of its objects answer STATUS_UNHANDLED.
TEST(ProductSettingsTest, AddonAndInstanceAnswerUnhandled) {
  Host host(Host::DefaultLibraryPath());
  ASSERT_EQ(host.Create(), 0);
  Instance instance(host, kType);
  ASSERT_EQ(instance.Create(), 0);
  const std::vector<ValueCase> sends = {
      Text("", "", ""),        Text("", "cache", "3"), Flag("", 0, "0"),    Flag("", 2, "1"),
      Number("", INT_MIN, ""), Number("", 90, ""),     Real("", -0.0f, ""), Real("", FLT_MAX, "")};
  for (const SettingEntries& entries : {AddonEntries(host), InstanceEntries(instance)}) {
    for (const ValueCase& send : sends) EXPECT_EQ(entries.Send(send), 4);
  }
  EXPECT_TRUE(host.Logs().empty());
}

}  // namespace
}  // namespace kit_test
