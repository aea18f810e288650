/*
 * Checks the pool through the values that live in it: running out, merging after release, and
 * nesting. Each test makes a small space of its own, which becomes the current one, and declares
 * its values after it so that they give their blocks back before the space goes.
 */
#include "runtime/strings/string_space.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "runtime/base/run_error.h"
#include "runtime/strings/strings.h"
#include "runtime/testing/run_errors.h"

namespace rt {
namespace {

using kit::error_of;

void fill(std::vector<StrValue>& values, std::size_t length, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) values.emplace_back(std::string(length, 'x'));
}

TEST(StringSpace, ExhaustionRaisesOutOfStringSpace) {
  StringSpace space(3 * 32768);
  std::vector<StrValue> values;
  values.reserve(8);
  EXPECT_EQ(error_of([&] { fill(values, 32766, 4); }), out_of_string_space);
  EXPECT_EQ(values.size(), 3u) << "three longest values fit, the fourth does not";
  values.pop_back();
  EXPECT_EQ(error_of([&] { fill(values, 32766, 1); }), 0) << "a released block can be taken again";
}

TEST(StringSpace, FreedNeighboursMergeForALongValue) {
  StringSpace space(32768);
  {
    std::vector<StrValue> small;
    small.reserve(1024);
    // A value of 20 bytes takes a 32-byte block, so 1024 of them fill the 32 KiB exactly and even
    // one byte more finds no room.
    EXPECT_EQ(error_of([&] { fill(small, 20, 1024); }), 0);
    EXPECT_EQ(space.bytes_in_use(), 32768u);
    std::vector<StrValue> more;
    EXPECT_EQ(error_of([&] { fill(more, 1, 1); }), out_of_string_space);
  }
  EXPECT_EQ(space.bytes_in_use(), 0u);
  std::vector<StrValue> big;
  // The only top block is already carved, so this succeeds only if the merging went all the way
  // up.
  EXPECT_EQ(error_of([&] { fill(big, 32767, 1); }), 0) << "all small blocks merged into one";
}

TEST(StringSpace, NestedSpacesRestoreTheOuterOne) {
  StringSpace outer(65536);
  {
    StringSpace inner(32768);
    EXPECT_EQ(&StringSpace::current(), &inner);
  }
  EXPECT_EQ(&StringSpace::current(), &outer);
}

}  // namespace
}  // namespace rt
