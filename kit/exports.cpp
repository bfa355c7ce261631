// The library's only exported symbols: the two version queries and the
// entry that binds the add-on to the host.
#include <cstdint>
#include <memory>

#include "kit/addon_base.h"
#include "kit/guard.h"

namespace {

struct TypeVersions {
  int32_t type;
  const char* version;
  const char* minVersion;
};

constexpr const char* kNoVersion = "0.0.0";

constexpr TypeVersions kTypeVersions[] = {
    {0, "2.0.4", "2.0.3"},      {1, kNoVersion, "5.15.0"},  {2, kNoVersion, "1.1.0"},
    {3, "1.0.6", "1.0.4"},      {4, kNoVersion, "1.0.0"},   {5, "1.1.11", "1.1.11"},
    {6, kNoVersion, "1.0.0"},   {102, kNoVersion, "4.0.0"}, {103, kNoVersion, "3.0.0"},
    {104, kNoVersion, "8.2.0"}, {105, kNoVersion, "3.4.0"}, {106, kNoVersion, "3.0.0"},
    {107, kNoVersion, "9.2.0"}, {108, kNoVersion, "2.2.0"}, {109, kNoVersion, "5.0.0"},
    {110, "3.0.1", "3.0.1"},    {111, kNoVersion, "3.1.0"}, {112, kNoVersion, "2.1.0"},
    {113, kNoVersion, "1.1.0"},
};

const TypeVersions* FindType(int32_t type) {
  for (const TypeVersions& row : kTypeVersions) {
    if (row.type == type) return &row;
  }
  return nullptr;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) const char* ADDON_GetTypeVersion(int32_t type) {
  const TypeVersions* row = FindType(type);
  return row != nullptr ? row->version : kNoVersion;
}

__attribute__((visibility("default"))) const char* ADDON_GetTypeMinVersion(int32_t type) {
  const TypeVersions* row = FindType(type);
  return row != nullptr ? row->minVersion : kNoVersion;
}

__attribute__((visibility("default"))) int32_t ADDON_Create(ADDON_HOST_INTERFACE* host) {
  using namespace orlune::addon;
  hostInterface = host;
  return HostCall<int32_t>(STATUS_FAILED, [&] {
    std::unique_ptr<CAddonBase> addon(CreateAddonObject());
    void* const registered = host->addonObject;
    host->addonObject = addon.get();
    // A Create that fails takes its object back out of the host's record, so
    // that the host holds nothing it did not get a success for.
    const int status = HostCall<int>(
        STATUS_FAILED, [&] { return addon->Create(); }, [&] { host->addonObject = registered; });
    if (host->addonObject == addon.get()) addon.release();
    return status;
  });
}

}  // extern "C"
