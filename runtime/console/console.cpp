#include "runtime/console/console.h"

#include "runtime/base/run_error.h"

namespace rt {
namespace {

// ESC [ 6 n: "where is the cursor?"; the terminal answers ESC [ row ; column R.
constexpr std::string_view kCursorQuery = "\x1b[6n";
constexpr std::string_view kBell = "\a";
// ESC [ c: "what are you?"; the terminal answers ESC [ ? ... c once it has taken all before it.
constexpr std::string_view kAttributesRequest = "\x1b[c";

int printer_error(platform::PrinterStatus status) {
  switch (status) {
    case platform::PrinterStatus::out_of_paper:
      return out_of_paper;
    case platform::PrinterStatus::not_ready:
      return device_timeout;
    case platform::PrinterStatus::write_fault:
      return device_fault;
    case platform::PrinterStatus::ok:
    case platform::PrinterStatus::failed:
      break;
  }
  return device_io_error;
}

}  // namespace

Console::Console(platform::Terminal& terminal, ConsoleOptions options)
    : terminal_(terminal),
      options_(options),
      has_terminal_(terminal.has_terminal()),
      keyboard_shared_(terminal.keyboard_shared()),
      stdout_is_console_(terminal.stdout_is_console()),
      stdin_is_console_(terminal.stdin_is_console()),
      watch_(terminal, options.refresh_interval),
      screen_(*this, stdout_is_console_, options.stream_buffer) {
  // pending_ says the same: a change after the first one has nothing left to do here.
  screen_.report_changes_once();
  terminal_.watch_signals(watch_.event_flag());
}

Console::~Console() {
  restore();
  // The watch's flag goes with this console; the terminal and its handlers outlive it.
  terminal_.forget_event_flag();
}

void Console::handle_events() {
  bool break_pending = false;
  for (;;) {
    while (watch_.take_event()) {
      if (!watch_.started()) start_watch();
      service_display();
      // Requests one at a time, in this order; each taken one looks again for the next.
      if (watch_.take_request(KeyWatch::Request::echo)) {
        screen_.set_echo(!screen_.echo());
        if (!screen_.echo()) terminal_.end_print();
        watch_.post_event();
      } else if (watch_.take_request(KeyWatch::Request::pause)) {
        watch_.set_paused(!watch_.paused());
        watch_.post_event();
      } else if (watch_.take_request(KeyWatch::Request::break_key)) {
        break_pending = true;
        watch_.set_paused(false);
        break;
      }
    }
    // A terminating signal outranks a break: nobody may be there to answer the key prompt.
    if (terminal_.terminate_requested()) end_run(EndReason::signal);
    if (break_pending) end_run(EndReason::break_key);
    if (watch_.started() && !watch_.running()) [[unlikely]] {
      // No watch to run the display timer: every statement check looks at the clock itself,
      // and for the quit character that stands for the break key.
      watch_.take_break_signal();
      if (pending_ && terminal_.now() >= pending_since_ + options_.refresh_interval) before_wait();
      watch_.post_event();
      return;
    }
    if (!watch_.paused()) return;
    // With the keyboard gone nobody could resume: go on.
    if (keys_gone()) {
      watch_.set_paused(false);
      return;
    }
    // Paused: show everything, then sleep until the watch has news.
    before_wait();
    const std::uint32_t seen = watch_.activity();
    if (!watch_.event_pending()) watch_.wait_for_activity(seen);
  }
}

void Console::start_watch() {
  if (watch_.started()) return;
  if (has_terminal_) {
    size_ = terminal_.size();
  }
  watch_.start();
}

bool Console::keys_gone() const {
  return keyboard_shared_ || terminal_.keyboard_gone() || (watch_.started() && !watch_.running());
}

void Console::service_display() {
  // A resize or a continue. Its news is taken here, on the program thread, so that the screen
  // is whole again before any wait goes on.
  const unsigned signals = terminal_.take_signal_events();
  // Raw mode belongs to a running watch: without one the keys stay as the terminal has them.
  if ((signals & platform::signal_resumed) != 0 && watch_.running()) terminal_.raw_mode_on();
  if (signals != 0) watch_.request_repaint();
  // The window may have gone through other sizes and come back to the one the view knows.
  if ((signals & platform::signal_resized) != 0) resize_seen_ = true;
  if (watch_.take_repaint()) {
    size_ = terminal_.size();
    if (resize_seen_) {
      view_.resized();
    } else {
      view_.repaint();
    }
    resize_seen_ = false;
    // After a stop the terminal was given back: cursor and wrap as this program keeps them.
    if (has_terminal_ && screen_.taken()) write_terminal(view_.take());
    note_pending();  // the whole picture is to be sent
    before_wait();
  }
  if (watch_.take_refresh_due()) before_wait();
}

void Console::present(bool may_hold) {
  if (may_hold && pending_ && has_terminal_ && screen_.taken() && line_busy()) [[unlikely]] {
    // The changes stay pending and the display timer armed: each tick looks again, and kicks a
    // blocking call so that the picture goes out while it waits.
    watch_.set_display_held(true);
    if (watch_.started() && !watch_.running()) pending_since_ = terminal_.now();
    // What is on its way needs a request after it, or no answer comes to end the hold.
    if (may_request() && gauge_.request_due()) {
      out_.clear();
      write_with_request(out_);
    }
    return;
  }
  pending_ = false;
  screen_.changes_shown();
  watch_.disarm_refresh();
  watch_.set_display_held(false);
  if (!has_terminal_ || !screen_.taken()) return;
  out_.clear();
  view_.present(screen_, size_, out_);
  if (!out_.empty()) write_with_request(out_);
}

bool Console::line_busy() {
  const std::uint32_t answers = watch_.attributes_answers();
  if (answers != gauge_.answers_seen()) gauge_.answered(answers, watch_.attributes_answered_at());
  if (gauge_.outstanding()) gauge_.give_up_late(terminal_.now(), options_.cursor_answer_limit);
  // A terminal that answers tells how far it has got, the driver's queue included; for one
  // that does not, the queue is all there is to go by.
  return gauge_.busy(gauge_.answering() ? 0 : terminal_.output_queued());
}

bool Console::may_request() const {
  // Only a running watch takes the answer in: else it would be left for the shell.
  return watch_.running() && !keys_gone();
}

void Console::write_terminal(std::string_view bytes) {
  gauge_.sent(bytes.size());
  terminal_.write_terminal(bytes);
}

void Console::write_with_request(std::string& bytes) {
  gauge_.sent(bytes.size());
  if (may_request() && gauge_.request_due()) {
    bytes += kAttributesRequest;
    gauge_.sent(kAttributesRequest.size());
    gauge_.request_sent(terminal_.now());
  }
  if (!bytes.empty()) terminal_.write_terminal(bytes);
}

void Console::wait_for_line_answer() {
  // The answer to the last request must not reach whoever reads the terminal next: on a slow
  // line it comes only after what was sent before it.
  if (!gauge_.outstanding() || !watch_.running()) return;
  const auto deadline = gauge_.answer_deadline(options_.cursor_answer_limit);
  for (;;) {
    const std::uint32_t seen = watch_.activity();
    const std::uint32_t answers = watch_.attributes_answers();
    if (answers != gauge_.answers_seen()) gauge_.answered(answers, watch_.attributes_answered_at());
    if (!gauge_.outstanding() || keys_gone()) break;
    if (!watch_.wait_for_activity_until(seen, deadline)) break;
  }
}

void Console::before_wait() {
  present();
  screen_.stream().flush();
}

void Console::end_if_terminating() {
  if (terminal_.terminate_requested()) end_run(EndReason::signal);
}

void Console::interrupted() {
  if (terminal_.terminate_requested()) end_run(EndReason::signal);
  // A resize or a continue ended the wait.
  service_display();
}

void Console::end_if_break() {
  if (!watch_.break_requested()) return;
  // As at a statement check, an echo toggle comes before the break: the break's own text goes
  // to the printer that the toggle turned on.
  if (watch_.take_request(KeyWatch::Request::echo)) screen_.set_echo(!screen_.echo());
  if (!watch_.take_request(KeyWatch::Request::break_key)) return;
  watch_.set_paused(false);
  end_run(EndReason::break_key);
}

std::uint8_t Console::read_key() {
  start_watch();
  for (;;) {
    if (const std::optional<std::uint8_t> byte = watch_.take_key_byte()) {
      waiting_for_key_.store(false, std::memory_order_release);
      return *byte;
    }
    before_wait();
    const std::uint32_t seen = watch_.activity();
    if (watch_.has_key()) continue;
    if (terminal_.terminate_requested()) {
      waiting_for_key_.store(false, std::memory_order_release);
      end_run(EndReason::signal);
    }
    if (keys_gone()) {  // a keyboard channel whose keyboard has gone
      waiting_for_key_.store(false, std::memory_order_release);
      raise_error(device_io_error);
    }
    service_display();
    waiting_for_key_.store(true, std::memory_order_release);
    watch_.wait_for_activity(seen);
  }
}

bool Console::keys_watched() {
  start_watch();
  return has_terminal_ && watch_.running() && !keys_gone();
}

int Console::read_typed_byte() {
  start_watch();
  for (;;) {
    if (const std::optional<std::uint8_t> byte = watch_.take_key_byte()) {
      waiting_for_key_.store(false, std::memory_order_release);
      return *byte;
    }
    before_wait();
    const std::uint32_t seen = watch_.activity();
    if (watch_.has_key()) continue;
    waiting_for_key_.store(false, std::memory_order_release);
    end_if_terminating();
    end_if_break();
    if (keys_gone()) return -1;  // the data of a terminal that hung up has ended
    service_display();
    waiting_for_key_.store(true, std::memory_order_release);
    watch_.wait_for_activity(seen);
  }
}

bool Console::end_requested() const {
  return ended_on_request_ || terminal_.terminate_requested() || watch_.break_requested();
}

void Console::wait_for_key_press() {
  start_watch();
  before_wait();
  const auto pause_end = terminal_.now() + options_.prompt_pause;
  while (!terminal_.terminate_requested() && !keys_gone()) {
    if (!watch_.wait_for_activity_until(watch_.activity(), pause_end)) break;
    service_display();
  }
  watch_.discard_type_ahead();
  for (;;) {
    const std::uint32_t seen = watch_.activity();
    // A hung-up terminal can answer no prompt: the run ends without a key.
    if (watch_.take_key() || terminal_.terminate_requested() || keys_gone()) break;
    service_display();
    waiting_for_key_.store(true, std::memory_order_release);
    watch_.wait_for_activity(seen);
  }
  waiting_for_key_.store(false, std::memory_order_release);
}

void Console::restore() {
  if (restored_) return;
  restored_ = true;
  // A cursor query's answer that is still on its way must not reach whoever reads the terminal
  // next (the shell would take it for typed keys): the watch, still reading, waits for it a
  // while longer and swallows it. A terminating signal waits too: the wait is bounded, and an
  // end by a signal early in the run is the very one that asked.
  if (cursor_asked_ && !watch_.cursor_report() && watch_.running() && !keys_gone()) {
    const auto deadline = *cursor_asked_ + options_.cursor_answer_limit;
    for (;;) {
      const std::uint32_t seen = watch_.activity();
      if (watch_.cursor_report() || keys_gone()) break;
      if (!watch_.wait_for_activity_until(seen, deadline)) break;
    }
  }
  wait_for_line_answer();
  // The watch first: after it has stopped nothing puts raw mode back behind our back.
  watch_.stop();
  // Keys typed during the run that nothing took are the shell's: they go back to the
  // terminal's input in their order, while raw mode still keeps them from being echoed or made
  // signals. What the break, a signal or the key prompt discarded is gone already.
  if (watch_.started() && !keyboard_shared_) {
    const std::string keys = watch_.take_ordinary_keys();
    if (!keys.empty()) terminal_.give_back_keys(keys);
  }
  pending_ = false;
  screen_.changes_shown();
  if (has_terminal_ && screen_.taken()) {
    out_.clear();
    view_.finish(screen_, size_, out_);
    write_terminal(out_);
  }
  screen_.stream().flush();
  terminal_.restore_mode();
}

void Console::take_cleared_screen() {
  // The screen is cleared at once: where the cursor stood does not matter, so it is not asked.
  if (!has_terminal_) return;
  start_watch();
  // The first request goes out before anything is drawn: its answer, soon on any line, tells
  // whether the terminal answers.
  out_.assign(view_.take());
  write_with_request(out_);
}

std::optional<Position> Console::take_screen() {
  if (!has_terminal_) return std::nullopt;
  start_watch();
  // Without the watch nobody would take the answer in: it would stay for the shell. A shared
  // keyboard is not read at all: the answer would go to the other reader.
  if (!watch_.running() || keyboard_shared_) {
    write_terminal(view_.take());
    return std::nullopt;
  }
  std::optional<Position> report;
  watch_.expect_cursor_report();
  write_terminal(kCursorQuery);
  cursor_asked_ = terminal_.now();
  const auto deadline = *cursor_asked_ + options_.cursor_timeout;
  // A terminating signal does not cut the wait short: the answer would be left for the shell.
  for (;;) {
    const std::uint32_t seen = watch_.activity();
    report = watch_.cursor_report();
    if (report || keys_gone()) break;
    if (!watch_.wait_for_activity_until(seen, deadline)) break;
  }
  out_.assign(view_.take());
  write_with_request(out_);
  return report;
}

void Console::bell() {
  if (!has_terminal_) return;
  present(false);  // the bell belongs after what was written before it
  write_terminal(kBell);
}

void Console::echo_byte(std::uint8_t byte) {
  const platform::PrinterStatus status = terminal_.print(byte);
  if (status == platform::PrinterStatus::ok) return;
  // The report of this failure must not go to the failing printer again.
  screen_.set_echo(false);
  terminal_.end_print();
  raise_error(printer_error(status));
}

void Console::write_stdout(std::string_view bytes) {
  // A full pipe may hold the write for good: the break key ends it, as any wait of a file.
  watch_.set_blocking(true);
  terminal_.write_stdout(bytes);
  watch_.set_blocking(false);
}

void Console::screen_changed() {
  note_pending();
}

void Console::note_pending() {
  if (pending_) return;
  pending_ = true;
  if (!watch_.running() && watch_.started()) [[unlikely]]
    pending_since_ = terminal_.now();
  watch_.arm_refresh();
}

}  // namespace rt
