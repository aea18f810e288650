// An in-memory terminal for tests: a scripted keyboard, every write recorded, the printer and the
// standard output able to fail, and signals sent by a call.
//
// The keyboard is a queue of chunks; each chunk arrives in one read, like the keys of one paste,
// and may wait until a condition holds (the program is paused, the prompt is waiting), which
// the reader checks every millisecond. A condition must not call the FakeTerminal itself.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "runtime/base/position.h"
#include "runtime/platform/terminal.h"

namespace rt::platform {

class FakeTerminal final : public Terminal {
 public:
  struct Setup {
    bool terminal = true;
    bool stdout_console = true;
    bool stdin_console = true;
    TerminalSize size{25, 80};
    // What the terminal answers to a cursor query (row, column); none: it does not answer.
    std::optional<Position> cursor = Position{1, 1};
    // Another program of the pipeline may read the terminal: no key is read, no mode set.
    bool keyboard_shared = false;
    // Whether the kernel lets keys be put back into the terminal's input.
    bool keys_go_back = true;
    // Whether it answers a device attributes request (ESC [ c).
    bool answers_attributes = true;
  };

  FakeTerminal() : FakeTerminal(Setup{}) {}
  explicit FakeTerminal(Setup setup);

  // --- the test's side ----------------------------------------------------------------------
  void type(std::string_view bytes, std::function<bool()> when = {});
  bool keyboard_empty() const;

  std::string terminal_output() const;
  std::string stdout_output() const;
  std::size_t terminal_writes() const;
  std::size_t stdout_writes() const;
  std::string printed() const;
  // How often the printer was closed (end_print): the jobs a command would have printed.
  int print_ends() const { return print_ends_.load(); }
  // From the next byte on, the printer answers `status`; after `good_bytes` more bytes, if given.
  void fail_printer(PrinterStatus status, std::size_t good_bytes = 0);
  // Writes to the standard output fail (and are dropped) from now on.
  void fail_stdout() { stdout_fails_ = true; }
  // The keys put back into the terminal's input, in their order.
  std::string given_back() const;

  // A slow line: the answers to device attributes requests are held back until released, as a
  // terminal gives them only once it has taken what came before.
  void hold_answers();
  // Gives the held answers, oldest first, at most `count`; returns how many went.
  std::size_t release_answers(std::size_t count = SIZE_MAX);
  // Device attributes requests written so far, and those whose answers are held.
  std::size_t attributes_requests() const;
  std::size_t held_answers() const;
  // What output_queued reports: the driver's queue of a serial line.
  void set_output_queued(std::size_t bytes) { output_queued_.store(bytes); }
  std::size_t output_queue_queries() const { return output_queue_queries_.load(); }

  bool raw() const { return raw_.load(); }
  int raw_mode_calls() const { return raw_calls_.load(); }
  int restore_calls() const { return restore_calls_.load(); }

  void send_terminate();
  // SIGQUIT: the break key while the keyboard is shared, else a terminating signal.
  void send_quit();
  // The terminal hangs up: no key will ever come.
  void hang_up();
  void send_resize(TerminalSize size);
  void send_resume();

  // --- Terminal -----------------------------------------------------------------------------
  bool has_terminal() const override { return setup_.terminal; }
  bool stdout_is_console() const override { return setup_.terminal && setup_.stdout_console; }
  bool stdin_is_console() const override { return setup_.terminal && setup_.stdin_console; }
  bool keyboard_shared() const override { return setup_.terminal && setup_.keyboard_shared; }
  void write_terminal(std::string_view bytes) override;
  void write_stdout(std::string_view bytes) override;
  TerminalSize size() override;
  std::size_t output_queued() override;
  void raw_mode_on() override;
  void restore_mode() override;
  std::size_t read_keys(std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout) override;
  void wake_reader() override;
  bool give_back_keys(std::string_view keys) override;
  PrinterStatus print(std::uint8_t byte) override;
  void end_print() override { ++print_ends_; }
  std::chrono::steady_clock::time_point now() const override;
  void watch_signals(std::atomic<bool>& event_pending) override;
  void forget_event_flag() override { event_pending_.store(nullptr); }
  bool terminate_requested() const override { return terminate_.load(); }
  bool take_break_signal() override { return break_signal_.exchange(false); }
  bool keyboard_gone() const override { return gone_.load(); }
  unsigned take_signal_events() override { return signal_events_.exchange(0); }

 private:
  struct Chunk {
    std::string bytes;
    std::function<bool()> when;
  };
  void signal(unsigned event);

  Setup setup_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Chunk> keyboard_;
  std::string answers_;  // the terminal's own answers, read before any typed key
  bool hold_answers_ = false;
  std::deque<std::string> held_;  // answers held back, oldest first
  std::size_t attributes_requests_ = 0;
  std::atomic<std::size_t> output_queued_{0};
  std::atomic<std::size_t> output_queue_queries_{0};
  bool woken_ = false;
  std::string terminal_output_;
  std::string stdout_output_;
  std::size_t terminal_writes_ = 0;
  std::size_t stdout_writes_ = 0;
  std::string printed_;
  std::string given_back_;
  PrinterStatus printer_status_ = PrinterStatus::ok;
  std::size_t printer_good_bytes_ = 0;
  std::atomic<bool> stdout_fails_{false};
  std::atomic<int> print_ends_{0};
  std::atomic<bool> raw_{false};
  std::atomic<int> raw_calls_{0};
  std::atomic<int> restore_calls_{0};
  std::atomic<bool> terminate_{false};
  std::atomic<bool> break_signal_{false};
  std::atomic<bool> gone_{false};
  std::atomic<unsigned> signal_events_{0};
  std::atomic<std::atomic<bool>*> event_pending_{nullptr};
};

}  // namespace rt::platform
