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

#include "runtime/platform/terminal.h"
#include "runtime/position.h"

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

  bool raw() const { return raw_.load(); }
  int raw_mode_calls() const { return raw_calls_.load(); }
  int restore_calls() const { return restore_calls_.load(); }

  void send_terminate();
  // The terminal hangs up: no key will ever come.
  void hang_up();
  void send_resize(TerminalSize size);
  void send_resume();

  // --- Terminal -----------------------------------------------------------------------------
  bool has_terminal() const override { return setup_.terminal; }
  bool stdout_is_console() const override { return setup_.terminal && setup_.stdout_console; }
  bool stdin_is_console() const override { return setup_.terminal && setup_.stdin_console; }
  void write_terminal(std::string_view bytes) override;
  void write_stdout(std::string_view bytes) override;
  TerminalSize size() override;
  void raw_mode_on() override;
  void restore_mode() override;
  std::size_t read_keys(std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout) override;
  void wake_reader() override;
  PrinterStatus print(std::uint8_t byte) override;
  void end_print() override { ++print_ends_; }
  std::chrono::steady_clock::time_point now() const override;
  void watch_signals(std::atomic<bool>& event_pending) override;
  void forget_event_flag() override { event_pending_.store(nullptr); }
  bool terminate_requested() const override { return terminate_.load(); }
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
  bool woken_ = false;
  std::string terminal_output_;
  std::string stdout_output_;
  std::size_t terminal_writes_ = 0;
  std::size_t stdout_writes_ = 0;
  std::string printed_;
  PrinterStatus printer_status_ = PrinterStatus::ok;
  std::size_t printer_good_bytes_ = 0;
  std::atomic<bool> stdout_fails_{false};
  std::atomic<int> print_ends_{0};
  std::atomic<bool> raw_{false};
  std::atomic<int> raw_calls_{0};
  std::atomic<int> restore_calls_{0};
  std::atomic<bool> terminate_{false};
  std::atomic<bool> gone_{false};
  std::atomic<unsigned> signal_events_{0};
  std::atomic<std::atomic<bool>*> event_pending_{nullptr};
};

}  // namespace rt::platform
