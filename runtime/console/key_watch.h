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
// KeyParser cuts the bytes into key presses; ESC [ row ; column R is the terminal's answer to a
// cursor query while one is outstanding, and a key press otherwise. The terminal's answers to
// device attributes requests (ESC [ ? ... c) are counted, never keys. While another program of
// the pipeline shares the keyboard no key is read; a SIGQUIT, the terminal's own quit character,
// is then the break key.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "runtime/base/position.h"
#include "runtime/console/key_parser.h"
#include "runtime/platform/terminal.h"

namespace rt {

// The statement check's look at the event flag: one compare of the flag in memory and its
// branch, where the atomic load gives a load, a test and the branch. The look need order
// nothing: the check acts on the flag by calling out, and that call takes the flag with an
// acq_rel exchange before it reads anything the flag's setter published; no access of the
// statements around the check can move across the call. A byte load is atomic, and on x86 an
// acquire load is that same load. Under the thread sanitizer, which must see every access of
// the flag, elsewhere, and in a portable build (which tests this branch on x86 too), it is the
// atomic load.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(__SANITIZE_THREAD__) && \
    !defined(NAMELST_PORTABLE)
#define NAMELST_FLAG_IN_MEMORY 1
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#undef NAMELST_FLAG_IN_MEMORY
#endif
#endif
#endif
inline bool flag_raised(const std::atomic<bool>& flag) noexcept {
#ifdef NAMELST_FLAG_IN_MEMORY
  static_assert(sizeof(flag) == 1);
  asm goto("cmpb $0, %0\n\tjne %l[raised]" : : "m"(flag) : "cc" : raised);
  return false;
raised:
  return true;
#else
  return flag.load(std::memory_order_relaxed);
#endif
}

class KeyWatch {
 public:
  enum class Request { echo, pause, break_key };

  static constexpr std::uint8_t kBreakKey = 28;
  static constexpr std::uint8_t kPauseKey = 19;
  static constexpr std::uint8_t kEchoKey = 16;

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
  // The same for the statement check (flag_raised).
  bool event_pending_quick() const noexcept { return flag_raised(event_); }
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
  // Empties the type-ahead and gives the bytes of its ordinary keys, oldest first: not the echo
  // key, which was a request, but every key that only waited to be read.
  std::string take_ordinary_keys();
  // The program thread's look for a SIGQUIT that stands for the break key, where the watch's
  // own thread could not start.
  void take_break_signal() noexcept;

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
  std::optional<Position> cursor_report() const noexcept;
  // How many answers to device attributes requests have come in so far, and when the last one
  // came.
  std::uint32_t attributes_answers() const noexcept {
    return attributes_answers_.load(std::memory_order_acquire);
  }
  std::chrono::steady_clock::time_point attributes_answered_at() const noexcept {
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(
        attributes_answered_at_.load(std::memory_order_acquire)));
  }

  // The program thread holds back a picture until the terminal has taken more of what it was
  // sent: while it does, the display timer goes on ticking, and a tick that finds the program
  // thread inside a blocking call kicks it, so that the picture goes out while the call waits.
  void set_display_held(bool on) noexcept { display_held_.store(on, std::memory_order_release); }

  // Something happened (a key, a request, a signal, a timer). Wait for a change of activity().
  std::uint32_t activity() const noexcept { return activity_.load(std::memory_order_acquire); }
  void wait_for_activity(std::uint32_t seen) const noexcept;
  // The same, giving up at `deadline`; false when it passed.
  bool wait_for_activity_until(std::uint32_t seen,
                               std::chrono::steady_clock::time_point deadline) const;

  // A call of the program thread that may block for good (an open, a read or a write of a
  // FIFO, a device, a write to a full pipe) ends early on the break key or a terminating signal:
  // while one is under way and a break request or a terminating signal is pending, the watch
  // calls `kick` (which interrupts the call) every kKickInterval, so that a kick, or a signal,
  // that came just before the call began is not lost. Set before start(). set_blocking(true)
  // and (false) come in pairs and may nest.
  static constexpr std::chrono::milliseconds kKickInterval{20};
  void set_kick(void (*kick)(void*), void* context) noexcept {
    kick_ = kick;
    kick_context_ = context;
  }
  void set_blocking(bool on) noexcept;
  bool break_requested() const noexcept { return break_request_.load(); }

 private:
  static constexpr std::size_t kTypeAhead = 1024;      // a power of two
  static constexpr std::uint16_t kKeyStart = 0x100;    // marks a key press's first byte
  static constexpr std::uint16_t kRequestKey = 0x200;  // a key that also made a request

  void run();
  void key_press(const KeyParser::KeyPress& key);
  void bump() noexcept;
  void record(std::atomic<bool>& flag) noexcept;
  bool kick_due() const noexcept;
  void kick_if_blocked() noexcept;
  void type_ahead(std::span<const std::uint8_t> key, bool request = false) noexcept;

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
  std::atomic<int> blocking_{0};
  void (*kick_)(void*) = nullptr;
  void* kick_context_ = nullptr;

  std::atomic<bool> display_held_{false};
  std::atomic<std::uint32_t> attributes_answers_{0};
  std::atomic<std::chrono::steady_clock::rep> attributes_answered_at_{0};

  std::atomic<bool> cursor_expected_{false};
  std::atomic<bool> cursor_reported_{false};
  std::atomic<int> cursor_row_{0};
  std::atomic<int> cursor_column_{0};

  // Single producer (the watch), single consumer (the program thread).
  std::array<std::uint16_t, kTypeAhead> ring_{};
  std::atomic<std::uint32_t> ring_head_{0};  // written by the watch
  std::atomic<std::uint32_t> ring_tail_{0};  // written by the program thread

  KeyParser parser_;  // the watch's thread only
};

}  // namespace rt
