// The built library loaded into our host driver with one file-system
// instance, plus the small helpers the reliability tests share.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/host_driver.h"
#include "tests/support/page_name.h"

namespace docleaf::stress {

constexpr int32_t kVfsInstanceType = 1;
constexpr int kAddonFailureLevel = 3;

using testing::PageName;

// The host process with the add-on created and one instance ready. Throws
// when the library cannot be loaded or refuses to start, which ends the test.
class DriverSession {
 public:
  DriverSession() : host_(host::Host::DefaultLibraryPath()) {
    if (host_.Create() != 0) throw std::runtime_error("the add-on refused to start");
    instance_ = NewInstance();
  }

  // A further instance of the same add-on object; the library's cache is
  // process-wide, so every instance shares it.
  std::unique_ptr<host::Instance> NewInstance() {
    auto instance = std::make_unique<host::Instance>(host_, kVfsInstanceType);
    instance->Create();
    if (!instance->created()) throw std::runtime_error("the add-on refused an instance");
    return instance;
  }

  host::Host& host() { return host_; }
  host::FileService& files() { return host_.files(); }
  host::Instance& instance() { return *instance_; }

  // Texts of the add-on's own failure lines, oldest first.
  std::vector<std::string> FailureLines() const {
    std::vector<std::string> texts;
    for (const host::LogLine& line : host_.Logs()) {
      if (line.level == kAddonFailureLevel) texts.push_back(line.text);
    }
    return texts;
  }

 private:
  host::Host host_;
  std::unique_ptr<host::Instance> instance_;  // destroyed before the add-on object
};

}  // namespace docleaf::stress
