// The add-on object: it makes a PDF file-system instance for every
// instance the host asks for.
#pragma once

#include "kit/addon_base.h"

class CMyAddon : public orlune::addon::CAddonBase {
 public:
  int CreateInstance(const orlune::addon::InstanceRef& instance,
                     orlune::addon::IAddonInstance*& out) override;
};
