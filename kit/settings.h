// The setting-change callbacks of the add-on and instance tables, and the
// value object they hand to the setting-change operations.
#pragma once

#include <cstdint>
#include <string>

#include "kit/host_records.h"

namespace orlune::addon {

// A setting's new value, as text.
class SettingValue {
 public:
  explicit SettingValue(const std::string& value) : text(value) {}
  std::string text;
};

class CAddonBase;
class IAddonInstance;

// One set of callbacks per object kind: the add-on object's table reaches
// CAddonBase::SettingChanged, an instance's table reaches
// IAddonInstance::InstanceSettingChanged.
template <class Object>
int32_t setting_changed_string(void* object, const char* name, const char* value) noexcept;
template <class Object>
int32_t setting_changed_bool(void* object, const char* name, ADDON_FLAG_ARGUMENT value) noexcept;
template <class Object>
int32_t setting_changed_int(void* object, const char* name, int32_t value) noexcept;
template <class Object>
int32_t setting_changed_float(void* object, const char* name, float value) noexcept;

// The text a float setting reaches the add-on as: "%f" of the widened value,
// never cut. Throws std::runtime_error when the formatter fails.
std::string FloatSettingText(float value);

}  // namespace orlune::addon
