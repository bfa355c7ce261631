// The benchmarks' host process: the built library loaded once through our
// host driver, one add-on object, one file-system instance, and a scratch
// directory of documents on the real file system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/host_driver.h"
#include "tests/support/temp_dir.h"

namespace docleaf::bench {

constexpr int32_t kVfsInstanceType = 1;
// What a media player asks for at a time.
constexpr size_t kReadChunk = 64 * 1024;

// "0001.jpg" for index 0: the name of the page at a 0-based index.
std::string PageNameAtIndex(int index);

class BenchHost {
 public:
  // Created on first use; throws when the library does not load or start.
  static BenchHost& Get();
  // Tears the add-on down before static destruction begins.
  static void Shutdown();

  host::Host& host() { return *host_; }
  host::Instance& instance() { return *instance_; }
  VFS_CALLBACKS& table() { return instance_->table(); }
  VFS_INSTANCE_RECORD* vfs() { return &instance_->vfsRecord(); }

  // Writes `bytes` as `name` in the scratch directory once; later calls
  // with the same name return the existing file's path.
  std::string Document(const std::string& name, const std::string& bytes);
  std::string ScratchPath(const std::string& name) const { return scratch_.Join(name); }

  // Open + read to the end in kReadChunk reads into `buffer` (grown only
  // when a page is larger than it) + close, the way a player fetches a
  // page. The page's size; throws when the add-on refuses the page.
  size_t ReadPage(const host::Url& url, std::vector<uint8_t>& buffer);

  // Loads of a document so far: every load opens the PDF through the host.
  int Loads() const;

 private:
  BenchHost();
  testing::TempDir scratch_;
  std::unique_ptr<host::Host> host_;
  std::unique_ptr<host::Instance> instance_;
};

}  // namespace docleaf::bench
