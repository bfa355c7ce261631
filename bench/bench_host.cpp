/*
 * Holds the one process-wide BenchHost that benchmarks reach through Get; it is created on first
 * use and destroyed by Shutdown before static teardown. Construction loads the add-on and creates
 * one file-system instance, and it throws if either step fails. ReadPage drives open, length,
 * chunked reads and close on that instance.
 */
#include "bench/bench_host.h"

#include <sys/stat.h>

#include <stdexcept>

#include "tests/support/page_name.h"

namespace docleaf::bench {
namespace {

std::unique_ptr<BenchHost>& Slot() {
  static std::unique_ptr<BenchHost> slot;
  return slot;
}

}  // namespace

std::string PageNameAtIndex(int index) {
  return testing::PageName(static_cast<uint64_t>(index) + 1);
}

BenchHost& BenchHost::Get() {
  std::unique_ptr<BenchHost>& slot = Slot();
  // Unsynchronized, so the first Get has to happen before benchmark threads start, as main does.
  if (!slot) slot.reset(new BenchHost());
  return *slot;
}

void BenchHost::Shutdown() { Slot().reset(); }

BenchHost::BenchHost() : host_(std::make_unique<host::Host>(host::Host::DefaultLibraryPath())) {
  if (host_->Create() != 0) throw std::runtime_error("the add-on did not start");
  instance_ = std::make_unique<host::Instance>(*host_, kVfsInstanceType);
  instance_->Create();
  if (!instance_->created()) throw std::runtime_error("the add-on made no instance");
}

std::string BenchHost::Document(const std::string& name, const std::string& bytes) {
  const std::string path = scratch_.Join(name);
  struct stat info {};
  // Any existing file of that name is reused as it is, without comparing its contents.
  if (::stat(path.c_str(), &info) == 0) return path;
  return scratch_.Write(name, bytes);
}

size_t BenchHost::ReadPage(const host::Url& url, std::vector<uint8_t>& buffer) {
  void* context = instance_->Open(url);
  if (context == nullptr) throw std::runtime_error("the add-on refused " + url.url());
  const int64_t length = instance_->GetLength(context);
  // Growing to length plus one chunk leaves a full chunk of room for the read that reports the
  // end. A length of zero or less leaves the buffer at its current size.
  if (length > 0 && buffer.size() < static_cast<size_t>(length) + kReadChunk) {
    buffer.resize(static_cast<size_t>(length) + kReadChunk);
  }
  size_t total = 0;
  for (;;) {
    const size_t room = buffer.size() - total;
    const int64_t got =
        instance_->Read(context, buffer.data() + total, room < kReadChunk ? room : kReadChunk);
    // Zero means the end and a negative value is a failure. Either one stops the loop, and the
    // bytes read so far are returned.
    if (got <= 0) break;
    total += static_cast<size_t>(got);
  }
  instance_->Close(context);
  return total;
}

int BenchHost::Loads() const { return host_->files().Count(host::FileCall::Open); }

}  // namespace docleaf::bench
