// Scratch directories and file helpers for tests that need real files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace docleaf::testing {

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it
// when the object goes away. Failures to create or write throw
// std::runtime_error; removal never throws.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(TempDir&& other) noexcept;
  TempDir& operator=(TempDir&& other) noexcept;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // `name` may contain slashes; missing parent directories are created.
  std::string Join(const std::string& name) const;
  std::string Mkdir(const std::string& name) const;
  std::string Write(const std::string& name, const std::string& bytes) const;
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const;

 private:
  void Remove() noexcept;
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
// Sets both access and modification time to `seconds` since the epoch.
void SetMtime(const std::string& path, int64_t seconds);
// Readers see either the old or the new contents, never a partial file:
// the bytes go to a sibling temporary which is then renamed over `path`.
void ReplaceFileAtomically(const std::string& path, const std::string& bytes);

}  // namespace docleaf::testing
