// RedirectedStream: the screen's text when the standard output is not the console.
//
// It holds what the stream needs of its own: the column its fit rule counts, the rule that a
// line end (and a byte 10 or 13 inside a text) is written as 13 10, and the block the bytes are
// gathered in, written out when it is full and whenever the console brings its output up to
// date. Nothing wraps and nothing scrolls on the stream.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

#include "runtime/base/bytes.h"
#include "runtime/screen/fit_rule.h"

namespace rt {

// Where the stream's blocks go: the standard output. A failed write is the writer's to ignore.
class StreamOutput {
 public:
  virtual ~StreamOutput() = default;
  virtual void write_stdout(std::string_view bytes) = 0;
};

class RedirectedStream {
 public:
  static constexpr std::size_t kDefaultBlock = 64 * 1024;

  RedirectedStream(StreamOutput& output, std::size_t block = kDefaultBlock);
  RedirectedStream(const RedirectedStream&) = delete;
  RedirectedStream& operator=(const RedirectedStream&) = delete;

  // The fit rule by the stream's column, then the text.
  void put_item(std::string_view text);
  void end_line();
  // put_item and end_line of a text in which no byte is below 32, so that no byte of it is
  // changed or counted apart: the text and its line end go into the block as they are.
  void print_plain(std::string_view text) {
    // At the start of a line, a short text with room for it: two copies. The counters' texts.
    const std::size_t length = text.size();
    if (column_ == 1 && length <= kQuickLength && size_ - used_ > length + kLineEnd.size())
        [[likely]] {
      char* to = block_.get() + used_;
      move_short_bytes(to, text.data(), length);
      std::memcpy(to + length, kLineEnd.data(), kLineEnd.size());
      used_ += length + kLineEnd.size();
      return;
    }
    print_plain_general(text);
  }
  // print_plain of a text that lies at the start of kPadded readable bytes and is at most
  // kPadded - 2 long: the block has room for kPadded bytes past its end, so the copy is one
  // piece of that size whatever the text's length.
  static constexpr std::size_t kPadded = 16;
  void print_padded(std::string_view text) {
    const std::size_t length = text.size();
    if (column_ == 1 && size_ - used_ > length + kLineEnd.size()) [[likely]] {
      char* to = block_.get() + used_;
      std::memcpy(to, text.data(), kPadded);
      std::memcpy(to + length, kLineEnd.data(), kLineEnd.size());
      used_ += length + kLineEnd.size();
      return;
    }
    print_plain_general(text);
  }
  // Bytes as they are, bytes 10 and 13 as line ends, counting the columns; no fit rule.
  void write(std::string_view bytes);
  // Writes out what the block holds.
  void flush();

  int column() const { return column_; }
  // What is gathered and not written out yet.
  std::string_view buffered() const { return {block_.get(), used_}; }

 private:
  static constexpr std::string_view kLineEnd = "\r\n";
  static constexpr std::size_t kQuickLength = 32;  // what move_short_bytes copies

  void print_plain_general(std::string_view text);
  void append(std::string_view bytes);  // into the block, written out as often as it is full

  StreamOutput& output_;
  std::unique_ptr<char[]> block_;
  std::size_t size_;
  std::size_t used_ = 0;
  int column_ = 1;
};

}  // namespace rt
