/*
 * Turns a byte stream into key presses with a state machine that add() advances by one byte. Bytes
 * of an unfinished sequence gather in partial_, and length_ counts them. A final byte, a full
 * buffer or an expired wait leads to complete(), which moves the bytes to done_, returns to ground
 * and classifies the press. The returned span points into done_, so it must be read before the
 * parser is called again.
 */
#include "runtime/console/key_parser.h"

#include <algorithm>

namespace rt {
namespace {

constexpr std::uint8_t kEscape = 0x1B;

bool is_final(std::uint8_t byte) {
  return byte >= 0x40 && byte <= 0x7E;
}

// Reads "row;column" from the parameter bytes of a cursor report; nullopt if they are not that.
std::optional<Position> parse_report(std::span<const std::uint8_t> params) {
  int values[2] = {0, 0};
  int which = 0;
  bool digits = false;
  for (const std::uint8_t byte : params) {
    if (byte == ';') {
      if (!digits || which == 1) return std::nullopt;
      which = 1;
      digits = false;
    } else if (byte >= '0' && byte <= '9') {
      // Tested before the digit is added, so 9999 can still grow to 99999 but 10000 takes no
      // further digit. This also keeps the int from overflowing, while leading zeros cost nothing.
      if (values[which] > 9999) return std::nullopt;
      values[which] = values[which] * 10 + (byte - '0');
      digits = true;
    } else {
      return std::nullopt;
    }
  }
  if (which != 1 || !digits) return std::nullopt;
  return Position{values[0], values[1]};
}

std::optional<Position> cursor_report(std::span<const std::uint8_t> key) {
  // Six bytes is the shortest report, as in ESC [ 1 ; 1 R.
  if (key.size() < 6 || key[0] != kEscape || key[1] != '[' || key.back() != 'R') {
    return std::nullopt;
  }
  return parse_report(key.subspan(2, key.size() - 3));
}

bool attributes_report(std::span<const std::uint8_t> key) {
  return key.size() >= 4 && key[0] == kEscape && key[1] == '[' && key[2] == '?' &&
         key.back() == 'c';
}

}  // namespace

std::optional<KeyParser::KeyPress> KeyParser::add(std::uint8_t byte, Clock::time_point now) {
  last_byte_at_ = now;
  switch (state_) {
    case State::ground:
      if (byte == kEscape) {
        partial_[0] = byte;
        length_ = 1;
        state_ = State::escape;
        return std::nullopt;
      }
      done_[0] = byte;
      return KeyPress{std::span<const std::uint8_t>(done_.data(), 1), std::nullopt};
    case State::escape:
      if (byte == kEscape) {  // the first ESC was the Escape key; the second starts anew
        const KeyPress escape = complete();
        partial_[0] = byte;
        length_ = 1;
        state_ = State::escape;
        return escape;
      }
      partial_[length_++] = byte;
      if (byte == '[') {
        state_ = State::csi;
      } else if (byte == 'O') {
        state_ = State::ss3;
      } else {
        return complete();  // Alt with a key
      }
      return std::nullopt;
    case State::csi:
      partial_[length_++] = byte;
      // '[' lies in the final-byte range, so this test must come before is_final() or ESC [ [ A
      // would end one byte early.
      if (length_ == 3 && byte == '[') {
        state_ = State::csi_bracket;
      } else if (length_ == 3 && byte == '?') {
        state_ = State::csi_report;
      } else if (is_final(byte) || length_ == kMaxKeyLength) {
        return complete();
      }
      return std::nullopt;
    case State::csi_report:
      // The last place is kept for the final byte.
      if (is_final(byte)) {
        partial_[length_++] = byte;
        return complete();
      }
      if (length_ < kMaxKeyLength - 1) partial_[length_++] = byte;
      return std::nullopt;
    case State::csi_bracket:
    case State::ss3:
      partial_[length_++] = byte;
      return complete();
  }
  return std::nullopt;
}

std::optional<KeyParser::KeyPress> KeyParser::time_passed(Clock::time_point now) {
  if (!partial() || now < deadline()) return std::nullopt;
  return complete();
}

KeyParser::KeyPress KeyParser::complete() {
  // The copy lets add() write a new ESC into partial_ while the caller still reads this press.
  std::copy_n(partial_.begin(), length_, done_.begin());
  const std::span<const std::uint8_t> key(done_.data(), length_);
  state_ = State::ground;
  length_ = 0;
  return KeyPress{key, cursor_report(key), attributes_report(key)};
}

}  // namespace rt
