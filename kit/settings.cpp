/*
 * Turns the host's typed setting-change callbacks into one text form and hands it to the add-on
 * object or an instance. Each setting_changed_* template renders its value as text (strings as
 * given, flags as "1" or "0", integers in decimal, floats through FloatSettingText) and calls
 * ChangeSetting, which wraps the text in a SettingValue and picks the target method by an overload
 * on the Object type.
 */
#include "kit/settings.h"

#include <cstdio>
#include <stdexcept>

#include "kit/addon_base.h"
#include "kit/guard.h"

namespace orlune::addon {

namespace {

// The second parameter is only an overload tag: ChangeSetting passes a null pointer of the Object
// type, so the member is chosen at compile time, and object must really point to that type.
int Notify(void* object, CAddonBase*, const std::string& name, const SettingValue& value) {
  return static_cast<CAddonBase*>(object)->SettingChanged(name, value);
}

int Notify(void* object, IAddonInstance*, const std::string& name, const SettingValue& value) {
  return static_cast<IAddonInstance*>(object)->InstanceSettingChanged(name, value);
}

// Builds the value object and the name (in that order, so they die in the
// reverse order) and hands both to the object; any failure is a failed
// setting change.
template <class Object, class MakeText>
int32_t ChangeSetting(void* object, const char* name, MakeText&& makeText) noexcept {
  return HostCall<int32_t>(STATUS_FAILED, [&] {
    const std::string valueText = makeText();
    const SettingValue value(valueText);
    const std::string nameText(name);
    return Notify(object, static_cast<Object*>(nullptr), nameText, value);
  });
}

}  // namespace

std::string FloatSettingText(float value) {
  const double widened = value;
  // A null buffer of size zero makes snprintf return the length it would write, so the string can
  // be sized exactly; 1.5f gives "1.500000", eight characters.
  const int count = std::snprintf(nullptr, 0, "%f", widened);
  if (count < 0) throw std::runtime_error("float setting cannot be formatted");
  std::string text(static_cast<size_t>(count), '\0');
  // The extra byte lets snprintf write its terminating zero into the slot std::string keeps past
  // its end, so no character is cut.
  std::snprintf(text.data(), text.size() + 1, "%f", widened);
  return text;
}

template <class Object>
int32_t setting_changed_string(void* object, const char* name, const char* value) noexcept {
  return ChangeSetting<Object>(object, name, [&] { return std::string(value); });
}

template <class Object>
int32_t setting_changed_bool(void* object, const char* name, ADDON_FLAG_ARGUMENT value) noexcept {
  const bool set = (value & 0xFFu) != 0;  // only the host's byte counts
  return ChangeSetting<Object>(object, name, [&] { return std::string(set ? "1" : "0"); });
}

template <class Object>
int32_t setting_changed_int(void* object, const char* name, int32_t value) noexcept {
  return ChangeSetting<Object>(object, name, [&] { return std::to_string(value); });
}

template <class Object>
int32_t setting_changed_float(void* object, const char* name, float value) noexcept {
  return ChangeSetting<Object>(object, name, [&] { return FloatSettingText(value); });
}

// The template bodies live only in this file, so callers of the header's declarations link against
// these instantiations.
template int32_t setting_changed_string<CAddonBase>(void*, const char*, const char*) noexcept;
template int32_t setting_changed_bool<CAddonBase>(void*, const char*, ADDON_FLAG_ARGUMENT) noexcept;
template int32_t setting_changed_int<CAddonBase>(void*, const char*, int32_t) noexcept;
template int32_t setting_changed_float<CAddonBase>(void*, const char*, float) noexcept;
template int32_t setting_changed_string<IAddonInstance>(void*, const char*, const char*) noexcept;
template int32_t setting_changed_bool<IAddonInstance>(void*, const char*,
                                                      ADDON_FLAG_ARGUMENT) noexcept;
template int32_t setting_changed_int<IAddonInstance>(void*, const char*, int32_t) noexcept;
template int32_t setting_changed_float<IAddonInstance>(void*, const char*, float) noexcept;

}  // namespace orlune::addon
