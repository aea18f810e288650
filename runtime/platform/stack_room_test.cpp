#include "runtime/platform/stack_room.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstddef>
#include <cstring>

namespace rt::platform {
namespace {

constexpr std::size_t kPage = 4096;
constexpr std::size_t kDepth = 32 * 1024;

// The room seen from a frame `kDepth` bytes further down the stack (alloca: a sanitizer may
// keep arrays on a stack of its own).
[[gnu::noinline]] std::optional<std::size_t> room_below_a_deep_frame() {
  auto* frame = static_cast<char*>(__builtin_alloca(kDepth));
  std::memset(frame, 1, kDepth);
  // The frame escapes, so no optimiser may drop it or shrink it before the call.
  asm volatile("" : : "r"(frame) : "memory");
  const std::optional<std::size_t> room = main_stack_room();
  asm volatile("" : : "r"(frame) : "memory");
  return frame[0] == 1 ? room : std::nullopt;
}

// The test runner's thread is the process's main thread, whose stack the limit bounds.
class StackRoomTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(getrlimit(RLIMIT_STACK, &saved_), 0); }
  void TearDown() override { setrlimit(RLIMIT_STACK, &saved_); }
  // A soft limit of `bytes`, the hard one as it was. False where the limit does not take:
  // qemu-user keeps the stack limit from its guest.
  static bool limit_to(rlim_t bytes) {
    rlimit limit{};
    getrlimit(RLIMIT_STACK, &limit);
    limit.rlim_cur = bytes;
    if (setrlimit(RLIMIT_STACK, &limit) != 0) return false;
    getrlimit(RLIMIT_STACK, &limit);
    return limit.rlim_cur == bytes;
  }
  rlimit saved_{};
};

TEST_F(StackRoomTest, RoomIsTheLimitLessWhatIsInUse) {
  if (!limit_to(1 << 20)) GTEST_SKIP() << "the stack limit cannot be set here";
  const std::optional<std::size_t> here = main_stack_room();
  ASSERT_TRUE(here.has_value());
  EXPECT_LT(*here, std::size_t{1} << 20);
  EXPECT_GT(*here, (std::size_t{1} << 20) - 256 * 1024) << "a test's frames take far less";
  const std::optional<std::size_t> deeper = room_below_a_deep_frame();
  ASSERT_TRUE(deeper.has_value());
  // The deeper frame's bytes, to the page.
  EXPECT_GE(*here - *deeper, kDepth - kPage);
  EXPECT_LE(*here - *deeper, kDepth + 2 * kPage);

  ASSERT_TRUE(limit_to(((std::size_t{1} << 20) - *here) / 2));  // half of what is in use
  EXPECT_EQ(main_stack_room(), 0u) << "less than is in use leaves no room";
}

TEST_F(StackRoomTest, NoLimitNoRoomToTell) {
  if (saved_.rlim_max != RLIM_INFINITY) GTEST_SKIP() << "the hard stack limit is not unlimited";
  if (!limit_to(RLIM_INFINITY)) GTEST_SKIP() << "the stack limit cannot be set here";
  EXPECT_EQ(main_stack_room(), std::nullopt);
}

}  // namespace
}  // namespace rt::platform
