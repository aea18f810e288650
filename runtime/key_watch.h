// KeyWatch: the keyboard, the signals and the display timer, watched on a thread of their own.
//
// The thread only reads the terminal, decides for each key press whether it is a request (break,
// pause, echo) or goes to the type-ahead, and raises flags; it never touches the screen, the
// files or the program's data. The program thread consumes the flags. Everything they share is
// an atomic: no locks, so statement_check costs one flag test when nothing is pending.
//
// Keys on a terminal (raw mode, so none of them is turned into a signal or flow control):
//   Ctrl+\  byte 28  break                     Ctrl+S  byte 19  pause
//   Ctrl+P  byte 16  echo to the printer       Ctrl+C, Ctrl+Z and the rest: ordinary keys
// A key that sends an escape sequence is one key press:
//   ESC [ params intermediates final    (CSI: arrows, Insert = ESC [ 2 ~, function keys)
//   ESC [ [ x                           (function keys of the Linux console)
//   ESC O x                             (SS3: arrows and F1-F4 in application mode)
//   ESC x                               (Alt with a key)
//   ESC alone                           (nothing follows within a short time)
// ESC [ row ; column R is the terminal's answer to a cursor query while one is outstanding.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <thread>

#include "runtime/platform/terminal.h"

namespace rt {

class KeyWatch {
 public:
  enum class Request { echo, pause, break_key };
  struct CursorReport {
    int row;
    int column;
  };

  static constexpr std::uint8_t kBreakKey = 28;
  static constexpr std::uint8_t kPauseKey = 19;
  static constexpr std::uint8_t kEchoKey = 16;
  // How long a lone ESC waits for the rest of a sequence before it counts as the Escape key.
  static constexpr std::chrono::milliseconds kEscapeWait{25};

  KeyWatch(platform::Terminal& terminal, std::chrono::milliseconds refresh_interval);
  ~KeyWatch();
  KeyWatch(const KeyWatch&) = delete;
  KeyWatch& operator=(const KeyWatch&) = delete;

  // Raw mode on, then the thread. Once only; stop() ends it for good.
  void start();
  // Ends and joins the thread; safe to repeat. The terminal's modes are the caller's to restore.
  void stop();
  bool started() const { return started_; }
  // False once start() could not get its thread: then no key, timer or cursor report comes.
  bool running() const { return thread_.joinable() && !stop_.load(std::memory_order_acquire); }

  // --- the program thread -------------------------------------------------------------------
  bool event_pending() const noexcept { return event_.load(std::memory_order_acquire); }
  // The indivisible read-and-clear of the event-pending flag.
  bool take_event() noexcept { return event_.exchange(false, std::memory_order_acq_rel); }
  void post_event() noexcept { event_.store(true, std::memory_order_release); }
  // The signal handlers set this flag too.
  std::atomic<bool>& event_flag() noexcept { return event_; }
  bool take_request(Request request) noexcept;

  bool paused() const noexcept { return paused_.load(std::memory_order_acquire); }
  void set_paused(bool on) noexcept { paused_.store(on, std::memory_order_release); }

  // The type-ahead: the bytes of whole key presses, oldest first.
  bool has_key() const noexcept;
  std::optional<std::uint8_t> take_key_byte() noexcept;
  bool take_key() noexcept;  // one whole key press, however many bytes it sent
  void discard_type_ahead() noexcept;

  // Display timer: arm when a change waits to be shown; about one interval later the thread
  // marks a refresh due and raises the event flag. Presenting disarms it.
  void arm_refresh();
  void disarm_refresh() noexcept { refresh_armed_.store(false, std::memory_order_release); }
  bool take_refresh_due() noexcept;
  // A resize or a return from a stop: the whole picture must be sent again.
  bool take_repaint() noexcept;
  // The program thread learnt of a resize or a continue itself.
  void request_repaint() noexcept { repaint_.store(true, std::memory_order_release); }

  // A cursor query is about to be written; its answer will not count as a key.
  void expect_cursor_report() noexcept;
  std::optional<CursorReport> cursor_report() const noexcept;

  // Something happened (a key, a request, a signal, a timer). Wait for a change of activity().
  std::uint32_t activity() const noexcept { return activity_.load(std::memory_order_acquire); }
  void wait_for_activity(std::uint32_t seen) const noexcept;
  // The same, giving up at `deadline`; false when it passed.
  bool wait_for_activity_until(std::uint32_t seen,
                               std::chrono::steady_clock::time_point deadline) const;

  // A call of the program thread that may block for good (an open or a read of a FIFO, a
  // device) ends early on the break key: while one is under way and a break request is
  // pending, the watch calls `kick` (which interrupts the call) every kKickInterval, so that
  // a kick that came just before the call began is not lost. Set before start().
  static constexpr std::chrono::milliseconds kKickInterval{20};
  void set_kick(void (*kick)(void*), void* context) noexcept {
    kick_ = kick;
    kick_context_ = context;
  }
  void set_blocking(bool on) noexcept;
  bool break_requested() const noexcept { return break_request_.load(); }

  // --- the watch's side, public so that tests can type without a thread ------------------
  void feed(std::span<const std::uint8_t> bytes);
  // True while the bytes fed so far end inside an escape sequence.
  bool partial_key() const noexcept { return key_length_ != 0; }
  // The partial sequence counts as one key press as it stands.
  void end_partial_key();
  void bump() noexcept;

 private:
  enum class Parse { ground, escape, csi, csi_bracket, ss3 };
  static constexpr std::size_t kMaxKeyLength = 32;
  static constexpr std::size_t kTypeAhead = 1024;    // a power of two
  static constexpr std::uint16_t kKeyStart = 0x100;  // marks a key press's first byte

  void run();
  void add_byte(std::uint8_t byte);
  void complete_key();
  void key_press(std::span<const std::uint8_t> key);
  bool take_cursor_report(std::span<const std::uint8_t> key);
  void record(std::atomic<bool>& flag) noexcept;
  void kick_if_blocked() noexcept;
  void type_ahead(std::span<const std::uint8_t> key) noexcept;

  platform::Terminal& terminal_;
  std::chrono::milliseconds refresh_interval_;
  std::thread thread_;
  bool started_ = false;
  std::atomic<bool> stop_{false};

  std::atomic<bool> event_{false};
  std::atomic<bool> echo_request_{false};
  std::atomic<bool> pause_request_{false};
  std::atomic<bool> break_request_{false};
  std::atomic<bool> paused_{false};
  std::atomic<bool> refresh_armed_{false};
  std::atomic<bool> refresh_due_{false};
  std::atomic<bool> repaint_{false};
  std::atomic<std::uint32_t> activity_{0};
  std::atomic<bool> blocking_{false};
  void (*kick_)(void*) = nullptr;
  void* kick_context_ = nullptr;

  std::atomic<bool> cursor_expected_{false};
  std::atomic<bool> cursor_reported_{false};
  std::atomic<int> cursor_row_{0};
  std::atomic<int> cursor_column_{0};

  // Single producer (the watch), single consumer (the program thread).
  std::array<std::uint16_t, kTypeAhead> ring_{};
  std::atomic<std::uint32_t> ring_head_{0};  // written by the watch
  std::atomic<std::uint32_t> ring_tail_{0};  // written by the program thread

  // The escape-sequence parser; only the feeding side touches it.
  Parse parse_ = Parse::ground;
  std::array<std::uint8_t, kMaxKeyLength> key_{};
  std::size_t key_length_ = 0;
};

}  // namespace rt
