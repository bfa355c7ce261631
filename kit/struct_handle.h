// Holds one host record either borrowed (someone else's memory, written in
// place) or owned (a byte-for-byte copy, or a fresh all-zero record).
#pragma once

#include <cstdlib>
#include <cstring>
#include <new>

#include "kit/host_records.h"

namespace orlune::addon {

template <class Wrapper, class Record>
class CStructHdl {
 public:
  // Borrow: the record stays the caller's; whatever is written lands there.
  explicit CStructHdl(Record* borrowed) : record(borrowed), owner(false) {}
  // Copy: the bytes only; texts a field points to stay the host's.
  explicit CStructHdl(const Record& source) : record(Allocate()), owner(true) {
    std::memcpy(record, &source, sizeof(Record));
  }
  // Fresh: every byte zero.
  CStructHdl() : record(Allocate()), owner(true) { std::memset(record, 0, sizeof(Record)); }

  CStructHdl(const CStructHdl&) = delete;
  CStructHdl& operator=(const CStructHdl&) = delete;

  virtual ~CStructHdl() {
    if (owner) std::free(record);
  }

  Record* record;
  bool owner;

 private:
  static Record* Allocate() {
    void* memory = std::malloc(sizeof(Record));
    if (memory == nullptr) throw std::bad_alloc();
    return static_cast<Record*>(memory);
  }
};

class VFSUrl : public CStructHdl<VFSUrl, VFSURL> {
 public:
  using CStructHdl::CStructHdl;
};

}  // namespace orlune::addon

namespace orlune::vfs {

class FileStatus : public addon::CStructHdl<FileStatus, STAT_STRUCTURE> {
 public:
  using CStructHdl::CStructHdl;
};

class CacheStatus : public addon::CStructHdl<CacheStatus, VFS_CACHE_STATUS_DATA> {
 public:
  using CStructHdl::CStructHdl;
};

}  // namespace orlune::vfs
