// KeyParser: the bytes a terminal sends for keys, cut into key presses.
//
// A key that sends an escape sequence is one key press:
//   ESC [ params intermediates final    (CSI: arrows, Insert = ESC [ 2 ~, function keys)
//   ESC [ [ x                           (function keys of the Linux console)
//   ESC O x                             (SS3: arrows and F1-F4 in application mode)
//   ESC x                               (Alt with a key)
//   ESC alone                           (nothing follows within kEscapeWait)
// Every other byte is a key press of its own. A press of the form ESC [ row ; column R also
// carries the position it reads as: it is the terminal's answer to a cursor query when one is
// outstanding, which only the caller knows. ESC [ ? ... c is the terminal's answer to a device
// attributes request (ESC [ c), which no key sends; it is taken whole however long it is (the
// bytes beyond kMaxKeyLength are dropped, its final byte kept) and marked as that answer.
//
// Pure: bytes and the time they came in, key presses out. No thread, no terminal.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "runtime/base/position.h"

namespace rt {

class KeyParser {
 public:
  using Clock = std::chrono::steady_clock;
  // How long a lone ESC waits for the rest of a sequence before it counts as the Escape key.
  static constexpr std::chrono::milliseconds kEscapeWait{25};
  // Longer CSI sequences are cut here.
  static constexpr std::size_t kMaxKeyLength = 32;

  struct KeyPress {
    std::span<const std::uint8_t> bytes;  // valid until the next call
    std::optional<Position> cursor_report;
    bool attributes_report = false;
  };

  // One byte that came in at `now`; the key press it completes, if any.
  std::optional<KeyPress> add(std::uint8_t byte, Clock::time_point now);
  // No byte came until `now`: a partial sequence whose wait is over counts as one key press as
  // it stands.
  std::optional<KeyPress> time_passed(Clock::time_point now);
  // True while the bytes so far end inside an escape sequence.
  bool partial() const noexcept { return length_ != 0; }
  // When time_passed ends the partial sequence; only while partial().
  Clock::time_point deadline() const noexcept { return last_byte_at_ + kEscapeWait; }

 private:
  enum class State { ground, escape, csi, csi_report, csi_bracket, ss3 };

  KeyPress complete();

  State state_ = State::ground;
  std::array<std::uint8_t, kMaxKeyLength> partial_{};
  std::size_t length_ = 0;
  std::array<std::uint8_t, kMaxKeyLength> done_{};  // the last key press handed out
  Clock::time_point last_byte_at_{};
};

}  // namespace rt
