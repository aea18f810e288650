// The string space: one pool of fixed capacity that holds every string value.
//
// Values take power-of-two blocks from 32 bytes to 32 KiB, managed as buddies so that freed
// neighbours merge again. A request that finds no block raises error 14, "Out of string space",
// and fails in no other way. Pages are touched only when a block is first carved out, so an
// unused capacity costs address space, not memory.
//
// The blocks' contract, which the string operations' fast paths rely on (runtime/FAST_PATHS.md):
// a block may be read and written to its end, whatever its value's length; the bytes past that
// length are junk, zeros or what earlier values left, never memory that was not set, as a block
// is set to zeros when it is first carved out. A value's room is therefore 0, 32 or a larger
// power of two, and always a multiple of 16 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace rt {

class StringSpace {
 public:
  // Room for 32 values of the longest length at once: a 32,766-byte index line needs a few.
  static constexpr std::size_t kDefaultCapacity = std::size_t{1} << 20;
  static constexpr unsigned kMinOrder = 5;   // 32-byte blocks
  static constexpr unsigned kMaxOrder = 15;  // 32 KiB blocks, enough for 32,767 bytes

  // Sets the pool aside and makes it the current space until it is destroyed. The capacity is
  // rounded up to whole 32 KiB blocks. Throws std::bad_alloc when the memory cannot be had.
  explicit StringSpace(std::size_t capacity = kDefaultCapacity);
  ~StringSpace();
  StringSpace(const StringSpace&) = delete;
  StringSpace& operator=(const StringSpace&) = delete;

  // The innermost live space; a process-wide default one when none has been made.
  static StringSpace& current();

  // A block of at least `bytes` (1 to 32,768) bytes; its order goes to `order`. Raises 14.
  char* allocate(std::size_t bytes, std::uint8_t& order);
  void release(char* block, std::uint8_t order) noexcept;

  static std::size_t block_size(std::uint8_t order) noexcept { return std::size_t{1} << order; }
  std::size_t capacity() const noexcept { return capacity_; }
  std::size_t bytes_in_use() const noexcept { return in_use_; }

 private:
  static constexpr std::uint32_t kNoBlock = UINT32_MAX;
  static constexpr std::uint8_t kNotFree = 0xFF;

  void push_free(std::uint32_t offset, unsigned order) noexcept;
  void unlink_free(std::uint32_t offset, unsigned order) noexcept;

  std::size_t capacity_;
  std::unique_ptr<char[]> arena_;
  std::uint32_t frontier_ = 0;  // arena bytes below this have been carved into blocks
  std::size_t in_use_ = 0;
  std::uint32_t free_heads_[kMaxOrder + 1];
  std::unique_ptr<std::uint8_t[]> free_order_;  // per 32-byte unit: order of a free block there
  StringSpace* previous_;
};

}  // namespace rt
