/*
 * Holds the parts of the string value and its operations that are not inline: ownership of a
 * block, growth into a new one, and concatenation where operand and target share a room. A value
 * remembers the space its block came from and returns it there, even if another space is current
 * by then. The operations that return a value run the *_into forms, or set, on a fresh result.
 */
#include "runtime/strings/strings.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "runtime/base/run_error.h"

namespace rt {

// --- StrValue -----------------------------------------------------------------------------

StrValue::StrValue(std::string_view text) {
  set(text);
}

StrValue::StrValue(const StrValue& other) {
  set(other.view());
}

StrValue::StrValue(StrValue&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      space_(std::exchange(other.space_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      room_(std::exchange(other.room_, 0)) {}

StrValue& StrValue::operator=(const StrValue& other) {
  if (this != &other) set(other.view());
  return *this;
}

StrValue& StrValue::operator=(StrValue&& other) noexcept {
  if (this != &other) {
    // After the swap the old block belongs to the temporary, which releases it at the end of this
    // scope.
    StrValue taken(std::move(other));
    swap(taken);
  }
  return *this;
}

StrValue::~StrValue() {
  release();
}

void StrValue::release() noexcept {
  if (data_ != nullptr) {
    // The room is a power of two, so its trailing zeros give the order back: 32 has five, and
    // order 5 is a 32-byte block.
    space_->release(data_, static_cast<std::uint8_t>(std::countr_zero(room_)));
  }
  data_ = nullptr;
  space_ = nullptr;
  size_ = 0;
  room_ = 0;
}

void StrValue::swap(StrValue& other) noexcept {
  std::swap(data_, other.data_);
  std::swap(space_, other.space_);
  std::swap(size_, other.size_);
  std::swap(room_, other.room_);
}

char* StrValue::resize_to_new_block(std::size_t length, std::size_t keep) {
  if (length > kMaxLength) raise_error(illegal_function_call);
  if (keep > size_) keep = size_;
  if (length > room()) {
    StringSpace& space = StringSpace::current();
    std::uint8_t order = 0;
    char* block = space.allocate(length, order);  // raises before anything changes
    if (keep > 0) std::memcpy(block, data_, keep);
    // Only now, as the kept bytes are read from the old block; until here both blocks are held, so
    // the space must have room for the two at once.
    release();
    data_ = block;
    space_ = &space;
    room_ = static_cast<std::uint16_t>(StringSpace::block_size(order));
  }
  size_ = static_cast<std::uint16_t>(length);
  return data_;
}

void StrValue::set_in_new_block(std::string_view text) {
  // The text is longer than the room, so it is no part of this value.
  char* out = resize_to_new_block(text.size(), 0);
  std::memcpy(out, text.data(), text.size());
}

// --- operations ---------------------------------------------------------------------------

namespace detail {

void concat_general(StrValue& out, std::string_view a, std::string_view b) {
  const std::size_t total = a.size() + b.size();
  if (total > StrValue::kMaxLength) raise_error(illegal_function_call);
  const char* own = out.data();
  // With "<" as `a` and the target as `b`, writing at the front would destroy `b` before it is
  // copied. Only an `a` that starts at the target's first byte can stay where it is.
  if (out.overlaps(b) || (out.overlaps(a) && a.data() != own)) {
    StrValue fresh;  // an operand would be overwritten while the result is built
    concat_into(fresh, a, b);
    out.swap(fresh);
    return;
  }
  // `a`, if it is this value, already stands at the front and is kept by resize.
  const bool a_in_place = !a.empty() && a.data() == own;
  // This may move the value to a new block and release the old one, so an `a` in place must not be
  // read afterwards; only its size is used.
  char* dest = out.resize(total, a_in_place ? a.size() : 0);
  if (!a_in_place && !a.empty()) std::memcpy(dest, a.data(), a.size());
  if (!b.empty()) std::memcpy(dest + a.size(), b.data(), b.size());
}

}  // namespace detail

StrValue concat(std::string_view a, std::string_view b) {
  StrValue result;
  concat_into(result, a, b);
  return result;
}

StrValue left_part(std::string_view s, Int16 count) {
  StrValue result;
  left_part_into(result, s, count);
  return result;
}

StrValue to_lower(std::string_view s) {
  StrValue result;
  to_lower_into(result, s);
  return result;
}

StrValue trim_left(std::string_view s) {
  StrValue result;  // never the operand, so not by the in-place path
  // For a text of blanks alone the count equals the size, which substr accepts, and the result is
  // empty.
  result.set(s.substr(detail::leading_blanks(s)));
  return result;
}

StrValue trim_right(std::string_view s) {
  StrValue result;
  trim_right_into(result, s);
  return result;
}

}  // namespace rt
