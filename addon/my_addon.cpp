#include "addon/my_addon.h"

#include <memory>

#include "addon/pdf_file.h"

int CMyAddon::CreateInstance(const orlune::addon::InstanceRef& instance,
                             orlune::addon::IAddonInstance*& out) {
  // The host owns the instance from here until its destroy-instance call.
  out = std::make_unique<CPdfFile>(instance).release();
  return orlune::addon::STATUS_OK;
}

orlune::addon::CAddonBase* orlune::addon::CreateAddonObject() {
  return std::make_unique<CMyAddon>().release();
}
