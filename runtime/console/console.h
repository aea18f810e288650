// The console service: the screen model on a real terminal, the keys and the statement check.
//
// The Console owns the TextScreen the program writes on (with the redirected standard output),
// the TerminalView that shows it and the KeyWatch. Every operation changes the model at once; the
// terminal and the redirected stream are brought up to date at display rate (about 10 ms after
// the first pending change, seen at the next statement check), before anything that may wait,
// and at the end of the run. On a slow line a picture waits while the LinkGauge finds that it
// would only queue up; the end's picture never waits. Only the program thread calls the Console.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/base/run_error.h"
#include "runtime/console/key_watch.h"
#include "runtime/console/link_gauge.h"
#include "runtime/platform/terminal.h"
#include "runtime/screen/terminal_view.h"
#include "runtime/screen/text_screen.h"

namespace rt {

struct ConsoleOptions {
  // The waits below are only ever added to the clock's time points, so they are kept in the
  // clock's own unit: no conversion at each use.
  using Wait = std::chrono::steady_clock::duration;
  std::chrono::milliseconds refresh_interval{10};
  Wait cursor_timeout = std::chrono::milliseconds(200);  // the terminal's answer to the query
  // How long after the query a late answer is still waited for at the end of the run.
  Wait cursor_answer_limit = std::chrono::milliseconds(1000);
  // The key prompt's pause before the type-ahead is discarded, so that keys still on their way
  // when the prompt appears do not answer it; short enough that a reaction to the prompt (about
  // 200 ms at the quickest) always comes after it.
  Wait prompt_pause = std::chrono::milliseconds(50);
  // Redirected output is written out when this much is gathered.
  std::size_t stream_buffer = RedirectedStream::kDefaultBlock;
};

class Console final : public ScreenHooks {
 public:
  explicit Console(platform::Terminal& terminal, ConsoleOptions options = {});
  ~Console() override;  // restore()
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  TextScreen& screen() { return screen_; }
  const TextScreen& screen() const { return screen_; }
  bool stdout_is_console() const { return stdout_is_console_; }
  bool stdin_is_console() const { return stdin_is_console_; }

  // Arms the break check: the first statement_check after this starts the key watch.
  void arm_break_check() { watch_.post_event(); }

  // Before every statement of the program logic: records `place` for error reports and acts on
  // the requests of the keyboard, the signals and the display timer. Ends the run by a break
  // (EndReason::break_key) or a terminating signal (EndReason::signal).
  void statement_check(std::uint32_t place) {
    place_ = place;
    if (watch_.event_pending_quick()) [[unlikely]]
      handle_events();
  }
  // The place of the statement that ran last.
  std::uint32_t place() const { return place_; }

  // Brings the terminal and the stream up to date; call before anything that may block.
  void before_wait();
  // A blocking call returned early because of a signal: ends the run when a terminating signal
  // is pending, else returns and the caller retries.
  void interrupted();
  // Ends the run when a terminating signal is pending. For work inside one statement that may
  // go on without end, where the next statement check would never come.
  void end_if_terminating();
  // Ends the run as a break when the break key is pending, for a step that waits for data or
  // reads a line that never ends; a pause request stays for the next statement check.
  void end_if_break();
  // The next byte typed at the keyboard, waiting for one (a key sending several bytes gives
  // them one call at a time). A terminating signal ends the run while it waits.
  std::uint8_t read_key();
  // Whether the key watch reads the terminal's keys, so that a file on the program's own
  // terminal must read them through it (read_typed_byte) to leave it the break key.
  bool keys_watched();
  // As read_key, for such a file: -1 once the keyboard has gone, and the break key ends the
  // run while it waits, as in any wait of a file.
  int read_typed_byte();
  // The run ends, or is to end, on a request: a break, a terminating signal. The end of the run
  // then waits on nothing that has stopped taking bytes.
  bool end_requested() const;
  // The run frame tells the end reason as the end begins (and again if the close-down changes
  // it); once a request has ended the run, that holds for the rest of it.
  void note_end(EndReason reason) {
    ended_on_request_ =
        ended_on_request_ || reason == EndReason::break_key || reason == EndReason::signal;
  }

  // For the end of a run.
  void discard_type_ahead() { watch_.discard_type_ahead(); }
  // The key prompt's wait: the pause, the type-ahead discarded, then one key press (keys that
  // the watch consumes do not count). A terminating signal ends the wait early.
  void wait_for_key_press();
  // Gives the terminal back: the picture stays, the cursor is shown at the position, the keys
  // still typed ahead go back to the terminal's input for the shell, the input modes are
  // restored, the stream is written out. Safe to repeat; the destructor calls it.
  void restore();

  // True while wait_for_key_press or read_key waits for a key to be typed. Any thread.
  bool waiting_for_key() const { return waiting_for_key_.load(std::memory_order_acquire); }

  const KeyWatch& key_watch() const { return watch_; }
  KeyWatch& key_watch() { return watch_; }

  // ScreenHooks
  std::optional<Position> take_screen() override;
  void take_cleared_screen() override;
  void bell() override;
  void echo_byte(std::uint8_t byte) override;
  void write_stdout(std::string_view bytes) override;
  void screen_changed() override;

 private:
  void handle_events();
  // No key can come: the keyboard is shared or has gone, or the watch could not start.
  bool keys_gone() const;
  void start_watch();
  void service_display();  // repaint and refresh requests of the watch
  // Shows the pending changes; with `may_hold`, not while the line is busy (they stay pending).
  void present(bool may_hold = true);
  bool line_busy();
  bool may_request() const;  // a device attributes request's answer would be read
  void write_terminal(std::string_view bytes);
  // Writes `bytes` (which it may extend) with a device attributes request after them when one
  // is due.
  void write_with_request(std::string& bytes);
  void wait_for_line_answer();
  void note_pending();

  platform::Terminal& terminal_;
  ConsoleOptions options_;
  bool has_terminal_;
  bool keyboard_shared_;  // another program of the pipeline may read the terminal
  bool stdout_is_console_;
  bool stdin_is_console_;
  KeyWatch watch_;
  TextScreen screen_;
  TerminalView view_;
  LinkGauge gauge_;
  TerminalSize size_{25, 80};
  std::uint32_t place_ = 0;
  bool pending_ = false;  // a change of the model or the stream is not out yet
  // When the change came, kept only while there is no watch to time the display.
  std::chrono::steady_clock::time_point pending_since_{};
  // When the cursor was asked for, if it was.
  std::optional<std::chrono::steady_clock::time_point> cursor_asked_;
  bool restored_ = false;
  bool resize_seen_ = false;  // a resize signal came since the last repaint
  bool ended_on_request_ = false;
  std::atomic<bool> waiting_for_key_{false};
  std::string out_;  // the bytes of one present
};

}  // namespace rt
