/*
 * Connects the host's add-on callbacks to the add-on object and its instance objects. The
 * CAddonBase constructor enters the add-on-level entries into the host's ADDON_CALLBACKS, and each
 * IAddonInstance constructor enters the setting entries into its record's table. To create an
 * instance, addon_create_instance either hands out the host's single instance object for the first
 * record, or asks the parent and then the add-on object. CheckCreated then checks whatever landed
 * in the record. Everything here reads the global hostInterface, so it must be set first.
 */
#include "kit/addon_base.h"

#include "kit/guard.h"

namespace orlune::addon {

// Read without a null check by every function below and by the CAddonBase constructor.
ADDON_HOST_INTERFACE* hostInterface = nullptr;

namespace {

constexpr const char* kWrongTypeText =
    "orlune::addon::CAddonBase CreateInstance difference between given and returned";
constexpr const char* kEmptyInstanceText =
    "orlune::addon::CAddonBase CreateInstance returned an empty instance pointer, but reported OK!";

// The kit's own refusals go to the host's log as fixed texts, unformatted.
void LogKitRefusal(const char* text) {
  ADDON_HOST_FUNCTIONS* functions = hostInterface->hostFunctions;
  functions->log(functions->hostHandle, kLogLevelKitRefusal, text);
}

int32_t TypeOf(const IAddonInstance* object) { return object->record->info->type; }

// True only for the host's first instance record, and only when a single instance object exists
// whose type equals the requested one.
bool SingleInstanceServes(const ADDON_INSTANCE_RECORD* record) {
  const IAddonInstance* single = hostInterface->singleInstanceObject;
  return record == hostInterface->firstInstance && single != nullptr &&
         TypeOf(single) == record->info->type;
}

// Asks the parent first; its "not implemented" hands the request on to the
// add-on object.
int AskCreators(CAddonBase& addon, ADDON_INSTANCE_RECORD* record) {
  const InstanceRef ref{record};
  IAddonInstance*& out = record->instanceObject;
  int status = STATUS_NOT_IMPLEMENTED;
  if (IAddonInstance* parent = record->info->parentObject) {
    status = parent->CreateChildInstance(ref, out);
  }
  // Any other answer from the parent, even a failure, is final. The add-on object is asked only
  // when there is no parent or the parent answers STATUS_NOT_IMPLEMENTED.
  if (status == STATUS_NOT_IMPLEMENTED) status = addon.CreateInstance(ref, out);
  return status;
}

// A null object with STATUS_OK becomes STATUS_FAILED plus a log line, while a null object with a
// failing status passes through unchanged. An object whose type differs from the request is
// deleted, the record is cleared, and STATUS_FAILED is returned.
int CheckCreated(ADDON_INSTANCE_RECORD* record, int status) {
  IAddonInstance* object = record->instanceObject;
  if (object == nullptr) {
    if (status != STATUS_OK) return status;
    LogKitRefusal(kEmptyInstanceText);
    return STATUS_FAILED;
  }
  // A matching type passes the creator's status on as is, even a status that is not OK.
  if (TypeOf(object) == record->info->type) return status;
  LogKitRefusal(kWrongTypeText);
  delete object;
  record->instanceObject = nullptr;
  return STATUS_FAILED;
}

}  // namespace

CAddonBase::CAddonBase() {
  ADDON_CALLBACKS* table = hostInterface->addonCallbacks;
  table->reserved = nullptr;
  table->destroy = addon_destroy;
  table->createInstance = addon_create_instance;
  table->destroyInstance = addon_destroy_instance;
  table->settingChangedString = setting_changed_string<CAddonBase>;
  table->settingChangedBool = setting_changed_bool<CAddonBase>;
  table->settingChangedInt = setting_changed_int<CAddonBase>;
  table->settingChangedFloat = setting_changed_float<CAddonBase>;
}

int CAddonBase::SettingChanged(const std::string&, const SettingValue&) { return STATUS_UNHANDLED; }

int CAddonBase::CreateInstance(const InstanceRef&, IAddonInstance*&) {
  return STATUS_NOT_IMPLEMENTED;
}

void CAddonBase::DestroyInstance(const InstanceRef&, IAddonInstance*) {}

IAddonInstance::IAddonInstance(const InstanceRef& instance) : record(instance.record) {
  INSTANCE_SETTING_CALLBACKS* table = record->settingCallbacks;
  table->settingChangedString = setting_changed_string<IAddonInstance>;
  table->settingChangedBool = setting_changed_bool<IAddonInstance>;
  table->settingChangedInt = setting_changed_int<IAddonInstance>;
  table->settingChangedFloat = setting_changed_float<IAddonInstance>;
}

int IAddonInstance::CreateChildInstance(const InstanceRef&, IAddonInstance*&) {
  return STATUS_NOT_IMPLEMENTED;
}

int IAddonInstance::InstanceSettingChanged(const std::string&, const SettingValue&) {
  return STATUS_UNHANDLED;
}

void addon_destroy(void* addonObject) noexcept { delete static_cast<CAddonBase*>(addonObject); }

int32_t addon_create_instance(void* addonObject, ADDON_INSTANCE_RECORD* record) noexcept {
  return HostCall<int32_t>(
      STATUS_FAILED,
      [&]() -> int32_t {
        if (SingleInstanceServes(record)) {
          record->instanceObject = hostInterface->singleInstanceObject;
          return CheckCreated(record, STATUS_OK);
        }
        return CheckCreated(record, AskCreators(*static_cast<CAddonBase*>(addonObject), record));
      },
      // A construction that threw has freed its object, but it may already
      // have entered itself in the record: never leave the host a dangling
      // pointer.
      [&] { record->instanceObject = nullptr; });
}

void addon_destroy_instance(void* addonObject, ADDON_INSTANCE_RECORD* record) noexcept {
  HostCall([&] {
    // Nothing is deleted for any record while a single instance object exists, nor when the add-on
    // object itself was handed out as the instance.
    if (hostInterface->singleInstanceObject != nullptr) return;
    IAddonInstance* object = record->instanceObject;
    if (static_cast<void*>(object) == addonObject) return;
    // The hook sees the object before it is deleted. The record's instanceObject is not cleared
    // afterwards.
    static_cast<CAddonBase*>(addonObject)->DestroyInstance(InstanceRef{record}, object);
    delete record->instanceObject;
  });
}

}  // namespace orlune::addon
