#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "../FileTestSupport.h"

// A death test's child that ends through exit(), as the program does at a
// fatal error, runs no destructor of the test: the folders it made go all
// the same, and the folder of the process it was forked from stays.
TEST(TempFolderDeathTest, AChildThatExitsRemovesOnlyTheFoldersItMade) {
  TempFolder parent;
  const std::string record = parent.path("child");
  EXPECT_EXIT(
      {
        TempFolder own;
        writeWholeFile(record, own.path());
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
  const std::string made = readWholeFile(record);
  ASSERT_FALSE(made.empty());
  EXPECT_FALSE(std::filesystem::exists(made)) << made;
  EXPECT_TRUE(std::filesystem::is_directory(parent.path()));
}
