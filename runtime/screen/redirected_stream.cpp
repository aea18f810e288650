#include "runtime/screen/redirected_stream.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "runtime/base/bytes.h"
#include "runtime/screen/control_bytes.h"

namespace rt {
namespace {

using namespace control;

// Nothing wraps on the stream, so its column only has to stay comparable with the row width.
constexpr int kColumnCap = INT_MAX / 2;

}  // namespace

RedirectedStream::RedirectedStream(StreamOutput& output, std::size_t block)
    : output_(output),
      block_(new char[std::max<std::size_t>(block, 1) + kPadded]),
      size_(std::max<std::size_t>(block, 1)) {}

void RedirectedStream::put_item(std::string_view text) {
  if (ends_line_first(text.size(), column_)) end_line();
  write(text);
}

void RedirectedStream::end_line() {
  append(kLineEnd);
  column_ = 1;
}

void RedirectedStream::print_plain_general(std::string_view text) {
  if (ends_line_first(text.size(), column_)) append(kLineEnd);
  append(text);
  append(kLineEnd);
  column_ = 1;
}

void RedirectedStream::write(std::string_view bytes) {
  // Passes the bytes through in as few pieces as the line ends allow.
  std::size_t start = 0;
  int column = column_;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(bytes[i]);
    if (byte > kCarriageReturn) [[likely]] {
      ++column;
    } else if (byte == kLineFeed || byte == kCarriageReturn) {
      if (i > start) append(bytes.substr(start, i - start));
      end_line();
      column = 1;
      start = i + 1;
    } else if (byte == kHome || byte == kFormFeed) {
      column = 1;
    } else if (byte == kTab) {
      column = (column - 1) / 8 * 8 + 9;
    } else {
      ++column;
    }
  }
  // One call holds at most 32,767 bytes, so the count cannot overflow before this cap.
  column_ = column < kColumnCap ? column : kColumnCap;
  if (start < bytes.size()) append(bytes.substr(start));
}

void RedirectedStream::flush() {
  if (used_ == 0) return;
  output_.write_stdout(std::string_view(block_.get(), used_));
  used_ = 0;
}

void RedirectedStream::append(std::string_view bytes) {
  // A few bytes with room left after them, such as a counter's text or a line end, need only a
  // short copy.
  if (bytes.size() <= 32 && bytes.size() < size_ - used_) [[likely]] {
    move_short_bytes(block_.get() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return;
  }
  do {
    const std::size_t count = std::min(size_ - used_, bytes.size());
    std::memcpy(block_.get() + used_, bytes.data(), count);
    used_ += count;
    bytes.remove_prefix(count);
    if (used_ < size_) return;
    flush();
  } while (!bytes.empty());
}

}  // namespace rt
