// The add-on object and the base of every instance object, with the
// add-on-level callbacks the host drives them through.
#pragma once

#include <string>

#include "kit/host_records.h"
#include "kit/settings.h"

namespace orlune::addon {

// The host's interface record, set once by ADDON_Create and never cleared.
extern ADDON_HOST_INTERFACE* hostInterface;

// The request an instance is created or destroyed for.
struct InstanceRef {
  ADDON_INSTANCE_RECORD* record;
};

class IAddonInstance;

class CAddonBase {
 public:
  // Fills the host's ADDON_CALLBACKS; hostInterface must already be set.
  CAddonBase();
  virtual ~CAddonBase() = default;
  CAddonBase(const CAddonBase&) = delete;
  CAddonBase& operator=(const CAddonBase&) = delete;

  virtual int Create() { return STATUS_OK; }
  virtual int SettingChanged(const std::string& name, const SettingValue& value);
  virtual int CreateInstance(const InstanceRef& instance, IAddonInstance*& out);
  virtual void DestroyInstance(const InstanceRef& instance, IAddonInstance* object);
};

class IAddonInstance {
 public:
  // Keeps the record and fills its INSTANCE_SETTING_CALLBACKS.
  explicit IAddonInstance(const InstanceRef& instance);
  virtual ~IAddonInstance() = default;
  IAddonInstance(const IAddonInstance&) = delete;
  IAddonInstance& operator=(const IAddonInstance&) = delete;

  virtual int CreateChildInstance(const InstanceRef& instance, IAddonInstance*& out);
  virtual int InstanceSettingChanged(const std::string& name, const SettingValue& value);

  ADDON_INSTANCE_RECORD* const record;
};

// Made by ADDON_Create; every add-on library defines it once.
CAddonBase* CreateAddonObject();

// ADDON_CALLBACKS entries 1 to 3.
void addon_destroy(void* addonObject) noexcept;
int32_t addon_create_instance(void* addonObject, ADDON_INSTANCE_RECORD* record) noexcept;
void addon_destroy_instance(void* addonObject, ADDON_INSTANCE_RECORD* record) noexcept;

}  // namespace orlune::addon
