/*
 * Checks the file size and directory helpers on real paths in a temporary directory, including
 * what they report for a path that does not exist.
 */
#include "tracer/trc_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tracer/trc_error.h"
#include "trc_test_util.h"

namespace
{

TEST(TrcFiles, SizeAndIsDirectory)
{
    trc_test::TempDir dir;
    trc_test::write_file(dir.file("five"), "12345");
    EXPECT_EQ(5, trc_get_file_size(dir.file("five").c_str()));
    // Failure also comes back as a size, 0, with the reason left in the last error.
    EXPECT_EQ(0, trc_get_file_size(dir.file("missing").c_str()));
    EXPECT_EQ(
        "Failed to open the file for reading: " + dir.file("missing") + ", Reason: No such file or directory",
        trc_get_last_error());
    EXPECT_EQ(1, trc_is_directory(dir.path().c_str()));
    EXPECT_EQ(0, trc_is_directory(dir.file("five").c_str()));
    EXPECT_EQ(0, trc_is_directory(dir.file("missing").c_str()));
}

}  // namespace
