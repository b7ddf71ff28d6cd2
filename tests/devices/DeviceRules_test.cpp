#include "DeviceRules.h"

#include <gtest/gtest.h>

using namespace Devices::OSX;

TEST(DeviceRules, PartitionNodesFollowTheKernelsNaming) {
  struct Case {
    const char* node;
    const char* disk;
    bool linked;
  };
  const Case cases[] = {
      {"/dev/sda", "/dev/sda", true},         {"/dev/sda1", "/dev/sda", true},
      {"/dev/sda12", "/dev/sda", true},       {"/dev/sdaa", "/dev/sda", false},
      {"/dev/sdb1", "/dev/sda", false},       {"/dev/loop0p1", "/dev/loop0", true},
      {"/dev/loop01", "/dev/loop0", false},   {"/dev/loop10", "/dev/loop1", false},
      {"/dev/loop10p1", "/dev/loop1", false}, {"/dev/nvme0n1p2", "/dev/nvme0n1", true},
      {"/dev/nvme0n10", "/dev/nvme0n1", false}, {"/dev/mmcblk0p1", "/dev/mmcblk0", true},
      {"/dev/loop0p", "/dev/loop0", false},   {"/dev/sdas1", "/dev/sda", false},
      {"/dev/sda", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isNodeOfDisk(c.node, c.disk), c.linked) << c.node << " " << c.disk;
}

TEST(DeviceRules, ContainmentComparesWholeComponents) {
  struct Case {
    const char* path;
    const char* container;
    bool within, mounted;
  };
  const Case cases[] = {
      {"/block/loop1", "/block/loop1", true, true},
      {"/block/loop1/driver/media", "/block/loop1", true, true},
      {"/block/loop10/driver/media", "/block/loop1", false, false},
      {"/block/loop1", "/block/loop1/driver", false, false},
      {"/data2/x", "/data", false, false},
      {"/anything", "/", false, true},  // the root mount holds every path
      {"/x", "", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isRegistryPathWithin(c.path, c.container), c.within) << c.path << " " << c.container;
    EXPECT_EQ(isPathOnMountPoint(c.path, c.container), c.mounted) << c.path << " " << c.container;
  }
}

TEST(DeviceRules, BlockCountsConvertBetweenSizes) {
  EXPECT_EQ(convertBlocks(10, 4096, 512), 80u);
  EXPECT_EQ(convertBlocks(10, 512, 4096), 1u);  // rounded down
  EXPECT_EQ(convertBlocks(10, 4096, 0), 0u);
  EXPECT_EQ(convertBlocks(UINT64_MAX / 2, 4096, 512), UINT64_MAX);
}

// Labels come from whoever formatted the volume: shown only when they are
// text a window can show on one line, in the direction of the text around
// them. A byte that is not UTF-8 is shown, as U+FFFD: a FAT label is in the
// DOS code page of the system that wrote it.
TEST(DeviceRules, OnlyCleanTextFromAVolumeIsShown) {
  struct Case {
    std::string text;
    bool shown;
  };
  const Case cases[] = {
      {"Data", true},
      {"Fotos & Videos", true},
      {"Dat\xC3\xA9n", true},         // UTF-8 "Daten" with an accent
      {"\xE6\x95\xB0\xE6\x8D\xAE", true},  // two CJK characters
      {"", false},
      {"Dat\xE9n", true},             // Latin-1, not UTF-8
      {"M\x9ALL", true},              // "MÜLL" in DOS code page 850
      {"\xC0\xAF", true},             // an overlong "/"
      {"\x9A\xE2\x80\xAE" "1bds", false},  // a direction mark after such a byte
      {"\xE9\x85", true},             // C1 only as a character, not as a byte
      {"two\nlines", false},
      {"tab\there", false},
      {std::string("nul\0x", 5), false},
      {"del\x7F", false},
      {"c1\xC2\x85", false},          // U+0085, a line break
      {"\xED\n\x80", false},           // a raw line feed after a lead byte
      {"\xF4\x1B\x80\x80", false},     // a raw ESC after a lead byte
      {"ls\xE2\x80\xA8", false},      // U+2028
      // Direction marks, embeddings, overrides and isolates, first and last
      // of each range.
      {"\xE2\x80\xAE" "1bds", false},  // U+202E: "sdb1" read backwards
      {"a\xE2\x80\x8E", false},        // U+200E
      {"a\xE2\x80\x8F", false},        // U+200F
      {"a\xD8\x9C", false},             // U+061C
      {"a\xE2\x80\xAA", false},        // U+202A
      {"a\xE2\x81\xA6", false},        // U+2066
      {"a\xE2\x81\xA9", false},        // U+2069
      // Their neighbours are no such marks.
      {"a\xE2\x80\x90", true},         // U+2010, a hyphen
      {"a\xE2\x80\xAF", true},         // U+202F, a narrow no-break space
      {"a\xE2\x81\xA5", true},         // U+2065, unassigned
      {"\xD8\xA7\xD9\x84\xD8\xB9", true},  // Arabic letters keep their own direction
  };
  for (const Case& c : cases) EXPECT_EQ(isShowableText(c.text), c.shown) << c.text;
}
