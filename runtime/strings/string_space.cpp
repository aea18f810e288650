/*
 * Hands out power-of-two blocks from one arena by the buddy method. A request takes the smallest
 * free block that is large enough, or else carves a 32 KiB one at the frontier, and splits it down
 * to the order wanted; a release merges the block with its free buddies. The lists live inside the
 * free blocks, while a side table of orders tells whether a buddy is free. Spaces nest through a
 * global pointer, so they must be destroyed innermost first.
 */
#include "runtime/strings/string_space.h"

#include <cassert>
#include <cstring>
#include <new>

#include "runtime/base/run_error.h"

namespace rt {

namespace {

StringSpace* g_current = nullptr;

// A free block keeps its list links in its first bytes.
struct FreeLinks {
  std::uint32_t prev;
  std::uint32_t next;
};

constexpr std::size_t kTopBlock = std::size_t{1} << StringSpace::kMaxOrder;

}  // namespace

StringSpace::StringSpace(std::size_t capacity)
    : capacity_((capacity + kTopBlock - 1) / kTopBlock * kTopBlock), previous_(g_current) {
  // The upper bound keeps offsets within 32 bits and apart from kNoBlock; a capacity so large that
  // the rounding wraps comes out as 0 and is refused too.
  if (capacity_ == 0 || capacity_ > UINT32_MAX / 2) throw std::bad_alloc();
  arena_.reset(new char[capacity_]);
  const std::size_t units = capacity_ >> kMinOrder;
  free_order_.reset(new std::uint8_t[units]);
  std::memset(free_order_.get(), kNotFree, units);
  for (std::uint32_t& head : free_heads_) head = kNoBlock;
  g_current = this;
}

StringSpace::~StringSpace() {
  g_current = previous_;
}

StringSpace& StringSpace::current() {
  if (g_current == nullptr) {
    static StringSpace fallback;  // for code that runs outside a run frame, such as unit tests
    return fallback;
  }
  return *g_current;
}

char* StringSpace::allocate(std::size_t bytes, std::uint8_t& order) {
  assert(bytes >= 1 && bytes <= kTopBlock);
  unsigned want = kMinOrder;
  while ((std::size_t{1} << want) < bytes) ++want;

  unsigned have = want;
  while (have <= kMaxOrder && free_heads_[have] == kNoBlock) ++have;
  std::uint32_t offset;
  if (have <= kMaxOrder) {
    offset = free_heads_[have];
    unlink_free(offset, have);
  } else if (frontier_ < capacity_) {
    offset = frontier_;
    frontier_ += static_cast<std::uint32_t>(kTopBlock);
    // The string operations read and copy a block's bytes past its value's length: those are
    // zeros or what earlier values left, never memory that was not set.
    std::memset(arena_.get() + offset, 0, kTopBlock);
    have = kMaxOrder;
  } else {
    raise_error(out_of_string_space);
  }
  // From a 32 KiB block at 0, a request for 100 bytes wants order 7: the halves at 16384, 8192 and
  // so on down to 128 become free, and 0 is returned.
  while (have > want) {  // split, keeping the lower half
    --have;
    push_free(offset + (std::uint32_t{1} << have), have);
  }
  in_use_ += std::size_t{1} << want;
  order = static_cast<std::uint8_t>(want);
  return arena_.get() + offset;
}

void StringSpace::release(char* block, std::uint8_t order) noexcept {
  auto offset = static_cast<std::uint32_t>(block - arena_.get());
  in_use_ -= std::size_t{1} << order;
  unsigned size_order = order;
  while (size_order < kMaxOrder) {
    // Blocks are aligned to their size, so flipping one bit finds the other half: at order 5,
    // offset 96 has its buddy at 64, and the pair merges into offset 64 at order 6.
    const std::uint32_t buddy = offset ^ (std::uint32_t{1} << size_order);
    // The order must match exactly: a buddy whose first part is free at a smaller order is still
    // split and cannot merge.
    if (free_order_[buddy >> kMinOrder] != size_order) break;
    unlink_free(buddy, size_order);
    if (buddy < offset) offset = buddy;
    ++size_order;
  }
  push_free(offset, size_order);
}

void StringSpace::push_free(std::uint32_t offset, unsigned order) noexcept {
  const FreeLinks links{kNoBlock, free_heads_[order]};
  std::memcpy(arena_.get() + offset, &links, sizeof links);
  if (links.next != kNoBlock) {
    FreeLinks next;
    std::memcpy(&next, arena_.get() + links.next, sizeof next);
    next.prev = offset;
    std::memcpy(arena_.get() + links.next, &next, sizeof next);
  }
  free_heads_[order] = offset;
  free_order_[offset >> kMinOrder] = static_cast<std::uint8_t>(order);
}

void StringSpace::unlink_free(std::uint32_t offset, unsigned order) noexcept {
  FreeLinks links;
  std::memcpy(&links, arena_.get() + offset, sizeof links);
  auto set_link = [this](std::uint32_t at, bool prev_field, std::uint32_t value) {
    FreeLinks l;
    std::memcpy(&l, arena_.get() + at, sizeof l);
    (prev_field ? l.prev : l.next) = value;
    std::memcpy(arena_.get() + at, &l, sizeof l);
  };
  if (links.prev != kNoBlock) {
    set_link(links.prev, false, links.next);
  } else {
    free_heads_[order] = links.next;
  }
  if (links.next != kNoBlock) set_link(links.next, true, links.prev);
  free_order_[offset >> kMinOrder] = kNotFree;
}

}  // namespace rt
