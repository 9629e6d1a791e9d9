/*
 * Checks that DataDirectory::IsDataFileName accepts D, digits, and two six-digit fields joined by
 * underscores, with an optional .zst, and refuses wrong counts, letters, a lowercase d and other
 * separators and suffixes.
 */
#include <gtest/gtest.h>

#include "DataDirectory.h"

namespace {

// The data file names the logger writes, packed or not; nothing else.
TEST(DataFileNames, AreTheLoggersOwn) {
    // Both six and seven leading digits pass, while five fail below.
    for (const char* name : {"D000000_260101_120000", "D1234567_991231_235959", "D000003_260101_120000.zst"})
        EXPECT_TRUE(DataDirectory::IsDataFileName(name)) << name;
    for (const char* name : {"D00000_260101_120000", "D000000_26010_120000", "D000000_260101_1200000",
                             "D000000_260101_120000.zst.new", "D000000_260101_120000x", "D000000_260101-120000",
                             "D000000_x", "D000000", "d000000_260101_120000", "D000000_2601a1_120000"})
        EXPECT_FALSE(DataDirectory::IsDataFileName(name)) << name;
}

}  // namespace
