// Files that only take their name once they are whole, as `extract` writes
// its pages.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace docleaf::host {

// From now on SIGINT, SIGTERM and SIGHUP first remove the file that
// WriteWholeFile is in the middle of writing, if any, and then end the
// process of that same signal. A signal this process was started with
// ignored (as under nohup) stays ignored. Call once, early in main.
void RemovePartialFileOnTerminatingSignals();

// 0 once `target` holds `bytes` in full, else the errno of the failed step;
// `target` is then as it was before. The new file is created as any new file
// is, so it gets the umask and the folder's default ACL; a file already named
// `target` is replaced.
int WriteWholeFile(const std::filesystem::path& target, const std::vector<uint8_t>& bytes);

}  // namespace docleaf::host
