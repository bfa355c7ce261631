// Drives the kit through the host boundary with the test add-on
// (test_addon.cpp) loaded by our host driver.
//
// The add-on is steered by string setting changes on the add-on object:
//   test.mode           what the next CreateInstance makes: base, none, plain,
//                       other-type, defaults, recording, throwing, ctor-throws,
//                       bad-alloc
//   test.create-status  the status CreateInstance answers with
//   test.reply          the status a recorded setting change answers with
//   test.child          a plain parent's child answer: "<status>[+object]" or "throw"
//   test.destroy-takes  "1": DestroyInstance deletes the object and nulls the record
//   test.log            "<level>|<kind>": one Log call (see LogCommand)
//   test.file           "<scenario>|<path>": CFile and GetFileStatus (see FileCommand)
// and a recording instance by its own string settings test.listing and
// test.root. Everything the add-on reports arrives in the host log at level 1;
// a recording instance's lines begin with "r<serial> ".
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/host_driver.h"
#include "kit/host_records.h"
#include "tests/kit/hex_text.h"

namespace kit_test {

using docleaf::host::Host;
using docleaf::host::Instance;
using docleaf::host::LogLine;

// The type number the tests request; the kit only compares it.
constexpr int32_t kType = 5;
constexpr int kReportLevel = 1;
constexpr int kKitRefusalLevel = 4;

constexpr const char* kWrongTypeText =
    "orlune::addon::CAddonBase CreateInstance difference between given and returned";
constexpr const char* kEmptyInstanceText =
    "orlune::addon::CAddonBase CreateInstance returned an empty instance pointer, but reported OK!";
constexpr const char* kSingleInstanceText =
    "orlune::addon::CInstanceVFS: Creation of multiple together with single instance way is not "
    "allowed!";

inline std::string TestAddonPath() { return KIT_TEST_ADDON_PATH; }

// The add-on's recognisable text of `length` letters.
inline std::string Pattern(size_t length) {
  std::string text(length, '\0');
  for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + i % 26);
  return text;
}

template <class Record>
std::vector<uint8_t> BytesOf(const Record& record) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
  return std::vector<uint8_t>(bytes, bytes + sizeof(Record));
}

template <class Record>
void Fill(Record& record, uint8_t byte) {
  std::memset(static_cast<void*>(&record), byte, sizeof(Record));
}

inline std::vector<std::string> TextsAt(const Host& host, int level) {
  std::vector<std::string> texts;
  for (const LogLine& line : host.Logs()) {
    if (line.level == level) texts.push_back(line.text);
  }
  return texts;
}

// A host with the test add-on created and its log cleared.
class KitTest : public ::testing::Test {
 protected:
  KitTest() : host_(TestAddonPath()) {}

  void SetUp() override {
    ASSERT_EQ(host_.Create(), 0);
    host_.ClearLogs();
  }

  int32_t Command(const std::string& name, const std::string& value) {
    return host_.callbacks().settingChangedString(host_.addonObject(), name.c_str(), value.c_str());
  }

  int32_t InstanceCommand(Instance& instance, const std::string& name, const std::string& value) {
    return instance.settings().settingChangedString(instance.record().instanceObject, name.c_str(),
                                                    value.c_str());
  }

  // An instance made by the add-on in `mode`; the test fails unless it was
  // created with STATUS_OK.
  std::unique_ptr<Instance> Make(const std::string& mode, int32_t type = kType,
                                 void* parent = nullptr) {
    EXPECT_EQ(Command("test.mode", mode), 0);
    auto instance = std::make_unique<Instance>(host_, type, parent);
    EXPECT_EQ(instance->Create(), 0) << "mode " << mode;
    EXPECT_NE(instance->record().instanceObject, nullptr) << "mode " << mode;
    return instance;
  }

  std::vector<std::string> Reports() const { return TextsAt(host_, kReportLevel); }
  std::vector<std::string> Refusals() const { return TextsAt(host_, kKitRefusalLevel); }

  Host host_;
};

}  // namespace kit_test
