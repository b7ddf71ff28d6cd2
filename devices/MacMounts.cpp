/*
 * Keeps MacMounts' entry list in step with the system's mounted file systems and finds entries by
 * key, device name or mount path. refresh fills a MacMountPoint from each listed record and
 * matches it by key against the current entries. It then drops each entry whose key no listed
 * record had. All lookups scan from position 0, so the find methods return the lowest matching
 * position.
 */
#include "MacMounts.h"

#include <cerrno>
#include <cstring>

#include "FileSystems.h"
#include "Log.h"

namespace Devices {
namespace OSX {

MacMounts::MacMounts(std::unique_ptr<Platform::FileSystemList> source) : FSource(std::move(source)) {}

MacMounts::~MacMounts() {}

bool MacMounts::refresh() {
  std::vector<FileSystemStatus> records;
  // A table with no file system at all counts as unreadable.
  errno = 0;
  if (!FSource || !FSource->list(records) || records.empty()) {
    int error = errno;
    LOG_GLOBAL(Log::llError) << "getfsstat failed: " << error << " " << strerror(error);
    return false;
  }
  std::set<std::string> seen;
  for (const FileSystemStatus& record : records) {
    MacMountPoint entry;
    entry.setFromStatfs(record);
    std::string key = entry.getKey();
    int position = findByKey(key);
    seen.insert(key);
    // Two records with the same key in one listing end up in one entry, which the later record
    // refills.
    if (position < 0) {
      FEntries.push_back(entry);
      LOG_GLOBAL(Log::llDebug) << "Added " << entry;
    } else {
      FEntries[static_cast<size_t>(position)].setFromStatfs(record);
      LOG_GLOBAL(Log::llDebug) << "Updated " << FEntries[static_cast<size_t>(position)];
    }
  }
  // i advances only past a kept entry, because after an erase the next entry has moved into
  // position i and is checked there. Example: with A, B, C and B gone, position 1 is erased and C
  // is then tested at position 1.
  for (size_t i = 0; i < FEntries.size();) {
    if (seen.count(FEntries[i].getKey())) {
      ++i;
      continue;
    }
    LOG_GLOBAL(Log::llDebug) << "Deleted " << FEntries[i];
    FEntries.erase(FEntries.begin() + static_cast<long>(i));
  }
  return true;
}

int MacMounts::findByKey(const std::string& key) const {
  for (size_t i = 0; i < FEntries.size(); ++i)
    if (FEntries[i].getKey() == key) return static_cast<int>(i);
  return -1;
}

int MacMounts::findByDevice(const std::string& fromName) const {
  for (size_t i = 0; i < FEntries.size(); ++i)
    if (FEntries[i].getFromName() == fromName) return static_cast<int>(i);
  return -1;
}

int MacMounts::findByMountPath(const std::string& path) const {
  for (size_t i = 0; i < FEntries.size(); ++i)
    if (FEntries[i].getMountPath() == path) return static_cast<int>(i);
  return -1;
}

void MacMounts::collectByDevice(const std::string& fromName, std::set<int>& positions) const {
  // Cleared first, so positions holds only this call's matches and is empty when there are none.
  positions.clear();
  for (size_t i = 0; i < FEntries.size(); ++i)
    if (FEntries[i].getFromName() == fromName) positions.insert(static_cast<int>(i));
}

void MacMounts::collectByMountPath(const std::string& path, std::set<int>& positions) const {
  positions.clear();
  for (size_t i = 0; i < FEntries.size(); ++i)
    if (FEntries[i].getMountPath() == path) positions.insert(static_cast<int>(i));
}

}  // namespace OSX
}  // namespace Devices
