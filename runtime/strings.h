// The strings service: StrValue, a value in the string space, and the string operations.
//
// Operands are taken as std::string_view, so a StrValue, a part of one or a literal constant can
// be passed alike; operands are never changed. Results are new values in the string space. The
// *_into forms build the result in an existing variable and reuse its room, which keeps the
// per-line work of the scan free of allocation; a variable may be operand and target at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runtime/number_types.h"
#include "runtime/string_space.h"

namespace rt {

class StrValue {
 public:
  static constexpr std::size_t kMaxLength = 32767;

  StrValue() noexcept = default;
  explicit StrValue(std::string_view text);  // raises 14 when it does not fit
  StrValue(const StrValue& other);
  StrValue(StrValue&& other) noexcept;
  StrValue& operator=(const StrValue& other);
  StrValue& operator=(StrValue&& other) noexcept;
  ~StrValue();

  std::string_view view() const noexcept { return {data_, size_}; }
  operator std::string_view() const noexcept { return view(); }  // NOLINT: operands are views
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }

  // The value becomes `text` (which may lie inside this value), reusing the room when it fits.
  void set(std::string_view text);
  // Makes room for `length` bytes (0 to 32,767), keeping the first `keep` bytes of the value,
  // sets the length and returns the bytes to fill. Raises 14 when the room cannot be had.
  char* resize(std::size_t length, std::size_t keep = 0) {
    if (length <= room() && length <= kMaxLength) [[likely]] {  // every byte kept where it is
      size_ = static_cast<std::uint16_t>(length);
      return data_;
    }
    return resize_to_new_block(length, keep);
  }
  char* data() noexcept { return data_; }
  // The number of bytes the value can hold without taking a new block.
  std::size_t room() const noexcept { return room_; }
  // Whether `part` has a byte in this value's room, where a new value would be built.
  bool overlaps(std::string_view part) const noexcept {
    if (data_ == nullptr || part.empty()) return false;
    const auto first = reinterpret_cast<std::uintptr_t>(part.data());
    const auto block = reinterpret_cast<std::uintptr_t>(data_);
    return first < block + room() && block < first + part.size();
  }
  // Whether `text` is this value itself. An operation whose operand is its target works in place
  // then: the result is the value's own bytes or fewer, so it needs no room check and no copy.
  bool is(std::string_view text) const noexcept {
    return text.data() == data_ && text.size() == size_;
  }
  // Keeps the first `length` bytes, no more than the size: the room is the value's own.
  void keep_front(std::size_t length) noexcept { size_ = static_cast<std::uint16_t>(length); }
  void swap(StrValue& other) noexcept;

 private:
  void release() noexcept;
  void set_in_new_block(std::string_view text);
  char* resize_to_new_block(std::size_t length, std::size_t keep);

  char* data_ = nullptr;
  StringSpace* space_ = nullptr;
  std::uint16_t size_ = 0;
  std::uint16_t room_ = 0;  // the size of the block, a power of two; 0 without one
  static_assert((std::size_t{1} << StringSpace::kMaxOrder) <= UINT16_MAX);
};

// The operations the scan makes on every line are defined inline, in strings_inline.h.
void assign(StrValue& variable, std::string_view value);
StrValue concat(std::string_view a, std::string_view b);  // 5 past 32,767 bytes
bool equals(std::string_view a, std::string_view b) noexcept;
Int16 length_of(std::string_view s) noexcept;
Int16 find_text(std::string_view text, std::string_view pattern) noexcept;
StrValue left_part(std::string_view s, Int16 count);  // 5 for a negative count
StrValue to_lower(std::string_view s);
StrValue trim_left(std::string_view s);
StrValue trim_right(std::string_view s);

void concat_into(StrValue& out, std::string_view a, std::string_view b);
void left_part_into(StrValue& out, std::string_view s, Int16 count);
// The same with a whole value as the first operand, which is either the target or apart from it:
// its bytes are copied in whole pieces, as its block may be read to its end.
void concat_into(StrValue& out, const StrValue& a, std::string_view b);
void left_part_into(StrValue& out, const StrValue& s, Int16 count);
// A single byte is looked for in whole sixteen-byte pieces of the value's block.
Int16 find_text(const StrValue& text, std::string_view pattern) noexcept;
void to_lower_into(StrValue& out, std::string_view s);
void trim_left_into(StrValue& out, std::string_view s);
void trim_right_into(StrValue& out, std::string_view s);

}  // namespace rt

#include "runtime/strings_inline.h"
