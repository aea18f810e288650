/*
 * Checks the message lookup for numbers that have a row and for 1 and 255, the ends of
 * raise_error's range, which have none.
 */
#include "runtime/base/run_error.h"

#include <gtest/gtest.h>

namespace rt {
namespace {

TEST(ErrorTable, MessagesAndUnprintable) {
  EXPECT_EQ(error_message(5), "Illegal function call");
  EXPECT_EQ(error_message(14), "Out of string space");
  EXPECT_EQ(error_message(72), "Disk-media error");
  EXPECT_EQ(error_message(75), "Path/File access error");
  EXPECT_EQ(error_message(1), "Unprintable error");
  EXPECT_EQ(error_message(255), "Unprintable error");
}

}  // namespace
}  // namespace rt
