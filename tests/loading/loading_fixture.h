// One loaded add-on with one file-system instance, driven the way the host
// drives it, plus the documents and observations the loading tests share.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/host_driver.h"
#include "tests/support/jpeg_decode.h"
#include "tests/support/page_name.h"
#include "tests/support/pdf_writer.h"
#include "tests/support/temp_dir.h"

namespace docleaf::loading {

// The add-on does not look at the instance type; any number will do.
constexpr int32_t kVfsType = 7;
// A fixed, recognisable modification time for files the tests write.
constexpr int64_t kFileTime = 1700000000;

constexpr int kAddonFailureLevel = 3;

// A document of `pageCount` plain Letter pages.
std::string PagesPdf(int pageCount);
// One page per colour, each page filled with its colour.
std::string ColouredPdf(const std::vector<testing::Rgb>& colours);

using testing::PageName;

class LoadingTest : public ::testing::Test {
 protected:
  void SetUp() override;

  host::Host& host() { return *host_; }
  host::FileService& files() { return host_->files(); }
  host::Instance& vfs() { return *instance_; }
  const testing::TempDir& dir() const { return dir_; }

  // Writes `bytes` to `name` in the scratch directory with the given
  // modification time and returns the file's path.
  std::string WriteFile(const std::string& name, const std::string& bytes,
                        int64_t mtime = kFileTime);

  // The folder listing of the PDF at `path`; nullopt when it answered false.
  std::optional<std::vector<host::ListedEntry>> List(const std::string& path);
  // Number of listed pages, or -1 when the listing answered false.
  int ListedPages(const std::string& path);
  // The bytes of one page file, read through open/read/close.
  std::optional<std::vector<uint8_t>> ReadPage(const std::string& path, uint32_t pageNumber);

  std::vector<std::string> LogTexts(int level) const;
  int Opens(const std::string& path) const {
    return host_->files().Count(host::FileCall::Open, path);
  }
  int Closes(const std::string& path) const {
    return host_->files().Count(host::FileCall::Close, path);
  }

  // Every handle the add-on opened has been closed exactly once.
  void ExpectHandlesBalanced();

 private:
  testing::TempDir dir_;
  // Declared before the instance so the instance is destroyed first, as the
  // host does.
  std::unique_ptr<host::Host> host_;
  std::unique_ptr<host::Instance> instance_;
};

}  // namespace docleaf::loading
