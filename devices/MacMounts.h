#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "MacMountPoint.h"

namespace Platform {
class FileSystemList;
}

namespace Devices {
namespace OSX {

// The device layer's copy of the mount table. A refresh keeps entries in
// place: one still mounted keeps its position and is refilled, a new one is
// appended, a vanished one is removed and the later ones move up. Positions
// are zero-based; -1 means none. Lookups compare whole strings.
class MacMounts {
 public:
  // Reads the system's table from source.
  explicit MacMounts(std::unique_ptr<Platform::FileSystemList> source);
  ~MacMounts();
  MacMounts(const MacMounts&) = delete;
  MacMounts& operator=(const MacMounts&) = delete;

  // False when the table could not be read; the entries are then unchanged.
  bool refresh();

  int findByKey(const std::string& key) const;
  int findByDevice(const std::string& fromName) const;
  int findByMountPath(const std::string& path) const;
  void collectByDevice(const std::string& fromName, std::set<int>& positions) const;
  void collectByMountPath(const std::string& path, std::set<int>& positions) const;

  // Sets the figures of the entry at position, asked of its file system
  // after the table was read.
  void setFigures(size_t position, const FileSystemFigures& figures) { FEntries[position].setFigures(figures); }

  size_t size() const { return FEntries.size(); }
  const MacMountPoint& operator[](size_t position) const { return FEntries[position]; }

 private:
  std::unique_ptr<Platform::FileSystemList> FSource;
  std::vector<MacMountPoint> FEntries;
};

}  // namespace OSX
}  // namespace Devices
