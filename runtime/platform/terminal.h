// What the console needs from the machine: the controlling terminal and its keys, the standard
// output, the echo's printer, a monotonic clock and the signals that end or disturb a run.
//
// One implementation talks to a real Linux terminal (terminal_posix.cpp); an in-memory one
// (fake_terminal.h) scripts the keyboard, records every write and injects failures for tests.
// Methods marked "any thread" may be called from the key watch's thread as well.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "runtime/base/terminal_size.h"

namespace rt::platform {

// How a byte sent to the printer fared.
enum class PrinterStatus { ok, not_ready, out_of_paper, write_fault, failed };

// Signals that disturb, but do not end, a run; reported as bits by take_signal_events.
enum SignalEvent : unsigned {
  signal_resized = 1u,  // SIGWINCH: the window has a new size
  signal_resumed = 2u,  // SIGCONT: the process went on after a stop
};

class Terminal {
 public:
  virtual ~Terminal() = default;

  // Fixed when the terminal is made. "The console" is the controlling terminal.
  virtual bool has_terminal() const = 0;
  virtual bool stdout_is_console() const = 0;
  virtual bool stdin_is_console() const = 0;
  // True when another program of the pipeline may read the terminal too: the standard output
  // is a pipe, a FIFO or a socket and a terminal exists. Then no key is read and no mode is
  // changed (raw_mode_on does nothing, read_keys takes no key), and the terminal's own quit
  // character, by the SIGQUIT it sends, is the break key (take_break_signal).
  virtual bool keyboard_shared() const = 0;

  // Writes every byte (retrying short writes); failures are ignored. Nothing without a terminal.
  // Once a terminating signal has come, a write never waits long: a terminal or a pipe that
  // takes nothing for a short while is given up.
  virtual void write_terminal(std::string_view bytes) = 0;
  // The standard output stream; failures (a closed pipe, a full disk) are ignored. Waits as
  // write_terminal does.
  virtual void write_stdout(std::string_view bytes) = 0;
  // A break ends the run: from now on a write to the standard output waits no longer than after
  // a terminating signal (a full pipe is given up after a short while). A write that waits
  // already goes on waiting until a signal interrupts it. Any thread.
  virtual void end_stdout_waits() {}
  // Rows and columns of the terminal; 25 by 80 when it cannot be learnt.
  virtual TerminalSize size() = 0;
  // Bytes written to the terminal that its driver has not sent on yet (the output queue of a
  // serial line); 0 where the driver keeps no such count, as a pseudo terminal's does not, or
  // there is no terminal.
  virtual std::size_t output_queued() = 0;

  // Raw input: no echo, no line editing, no signal keys, no flow control. Saves the modes the
  // first time; calling it again (after a continue) puts raw mode back, but only over the modes
  // this program left or found: modes another program set since (a pager later in the pipe) are
  // its own and stay. Any thread.
  virtual void raw_mode_on() = 0;
  // Puts back the modes saved by raw_mode_on, but only while the raw modes it set are still in
  // force; does nothing otherwise. Call after the bytes that give the screen back.
  virtual void restore_mode() = 0;

  // Waits until key bytes arrive, wake_reader is called, a signal arrives or `timeout` passes
  // (a negative timeout waits without limit); returns how many bytes went into `buffer`, 0 when
  // it returned for another reason. Only the key watch's thread calls it. The answer to a
  // cursor query (ESC [ 6 n written to the terminal) arrives among these bytes.
  virtual std::size_t read_keys(std::span<std::uint8_t> buffer,
                                std::chrono::milliseconds timeout) = 0;
  // True once the keyboard has gone for good (the terminal hung up): no key can come. Any
  // thread.
  virtual bool keyboard_gone() const = 0;
  // Makes a waiting read_keys return. Any thread.
  virtual void wake_reader() = 0;

  // Puts `keys`, read from the keyboard and not used, back into the terminal's input as if
  // typed again, ahead of any typed since (those are taken out and put back after them), so
  // that the shell gets them in their order. Only while the raw modes set are still in force:
  // the bytes then go in as they came, neither echoed nor made signals, and no other program
  // has taken the terminal since. False when nothing went back: the kernel does not allow it
  // (TIOCSTI), or the modes are no longer this program's. Call before restore_mode.
  virtual bool give_back_keys(std::string_view keys) = 0;

  // Sends one byte to the echo's printer.
  virtual PrinterStatus print(std::uint8_t byte) = 0;
  // The echo has gone off: the printer is closed (a printer that is a command takes its end
  // of input), and the next byte opens it afresh.
  virtual void end_print() {}

  // Monotonic. Any thread.
  virtual std::chrono::steady_clock::time_point now() const = 0;

  // From now on TERM, HUP, INT, QUIT, USR1, USR2, ALRM, VTALRM, PROF and XCPU mark a
  // terminating request, WINCH and CONT their events; while the keyboard is shared, QUIT marks
  // a break instead. Each one also sets `event_pending` (so the next statement check looks) and
  // wakes the reader. PIPE and XFSZ are ignored. TSTP gives the
  // terminal back and stops the process; its continue is a CONT event. A crash (SEGV, BUS, ILL,
  // FPE, ABRT) gives the terminal back before the process dies by it.
  virtual void watch_signals(std::atomic<bool>& event_pending) = 0;
  // The flag given to watch_signals is about to go: from now on signals set no flag (they are
  // still taken as watch_signals says). Call on the thread that signals reach.
  virtual void forget_event_flag() = 0;
  // True once a terminating signal has arrived; stays true. Any thread.
  virtual bool terminate_requested() const = 0;
  // True once after a SIGQUIT that came while the keyboard is shared. Any thread.
  virtual bool take_break_signal() = 0;
  // The SignalEvent bits that arrived since the last call. Any thread.
  virtual unsigned take_signal_events() = 0;
};

// The process's controlling terminal (/dev/tty) and standard streams, the echo's printer
// (/dev/lp0 unless the environment names another, device_setting.h) and the process's signals.
// One per process: its signal handlers are process-wide. A terminal whose type cannot place the
// cursor (TERM=dumb, a terminfo entry without cursor addressing) counts as none: the screen text
// goes plain to the standard output.
std::unique_ptr<Terminal> make_posix_terminal();

// Opens /dev/null on any of the standard streams 0, 1 and 2 that the process was started with
// closed, so that no file the program opens later takes their place: screen text meant for a
// closed standard output must never land in the list file. Call before anything is opened.
void open_missing_standard_streams();

}  // namespace rt::platform
