/*
 * Plays a terminal in memory, so that a test can feed keys and signals in and look at what was
 * written. Written bytes are recorded and scanned for queries, whose answers are queued for
 * read_keys ahead of typed chunks. Signal calls set atomic flags and then wake the reader.
 * Buffers, counters and queues are guarded by one mutex, while the mode and signal flags are
 * atomics. Time is the real steady clock, so timeouts really elapse.
 */
#include "runtime/platform/fake_terminal.h"

#include <algorithm>
#include <cstring>

namespace rt::platform {
namespace {

constexpr std::string_view kCursorQuery = "\x1b[6n";
constexpr std::string_view kAttributesRequest = "\x1b[c";
constexpr std::string_view kAttributesAnswer = "\x1b[?62;22c";

}  // namespace

FakeTerminal::FakeTerminal(Setup setup) : setup_(setup) {}

// Without a condition the chunk is ready at once. Chunks keep their order: one whose condition is
// false holds back those behind it.
void FakeTerminal::type(std::string_view bytes, std::function<bool()> when) {
  {
    const std::lock_guard lock(mutex_);
    keyboard_.push_back(Chunk{std::string(bytes), std::move(when)});
  }
  changed_.notify_all();
}

bool FakeTerminal::keyboard_empty() const {
  const std::lock_guard lock(mutex_);
  return keyboard_.empty();
}

std::string FakeTerminal::terminal_output() const {
  const std::lock_guard lock(mutex_);
  return terminal_output_;
}

std::string FakeTerminal::stdout_output() const {
  const std::lock_guard lock(mutex_);
  return stdout_output_;
}

std::size_t FakeTerminal::terminal_writes() const {
  const std::lock_guard lock(mutex_);
  return terminal_writes_;
}

std::size_t FakeTerminal::stdout_writes() const {
  const std::lock_guard lock(mutex_);
  return stdout_writes_;
}

std::string FakeTerminal::printed() const {
  const std::lock_guard lock(mutex_);
  return printed_;
}

std::string FakeTerminal::given_back() const {
  const std::lock_guard lock(mutex_);
  return given_back_;
}

void FakeTerminal::fail_printer(PrinterStatus status, std::size_t good_bytes) {
  const std::lock_guard lock(mutex_);
  printer_status_ = status;
  printer_good_bytes_ = good_bytes;
}

void FakeTerminal::send_terminate() {
  terminate_.store(true);
  // Zero adds no event bit, but the call still raises the pending flag and wakes the reader.
  signal(0);
}

void FakeTerminal::send_quit() {
  if (!keyboard_shared()) {
    send_terminate();
    return;
  }
  break_signal_.store(true);
  signal(0);
}

void FakeTerminal::hang_up() {
  gone_.store(true);
  wake_reader();
}

// The new size is stored before the event is raised, so whoever reacts to the event already reads
// it from size().
void FakeTerminal::send_resize(TerminalSize size) {
  {
    const std::lock_guard lock(mutex_);
    setup_.size = size;
  }
  signal(signal_resized);
}

void FakeTerminal::send_resume() {
  signal(signal_resumed);
}

// The bits go in before the pending flag, so a thread that sees the flag finds the event. Bits add
// up until take_signal_events clears them.
void FakeTerminal::signal(unsigned event) {
  signal_events_.fetch_or(event);
  if (std::atomic<bool>* pending = event_pending_.load()) pending->store(true);
  wake_reader();
}

void FakeTerminal::write_terminal(std::string_view bytes) {
  if (!setup_.terminal) return;
  {
    const std::lock_guard lock(mutex_);
    terminal_output_ += bytes;
    ++terminal_writes_;
    // At most one cursor answer per write, and hold_answers does not delay it. With the default
    // cursor the answer is ESC [1;1R.
    if (bytes.find(kCursorQuery) != std::string_view::npos && setup_.cursor) {
      answers_ += "\x1b[" + std::to_string(setup_.cursor->row) + ";" +
                  std::to_string(setup_.cursor->column) + "R";
    }
    for (std::size_t at = bytes.find(kAttributesRequest); at != std::string_view::npos;
         at = bytes.find(kAttributesRequest, at + 1)) {
      // Counted even when the terminal is set up not to answer.
      ++attributes_requests_;
      if (!setup_.answers_attributes) continue;
      if (hold_answers_) {
        held_.emplace_back(kAttributesAnswer);
      } else {
        answers_ += kAttributesAnswer;
      }
    }
  }
  changed_.notify_all();
}

void FakeTerminal::hold_answers() {
  const std::lock_guard lock(mutex_);
  hold_answers_ = true;
}

// Holding stays on afterwards: with three answers held, release_answers(2) returns 2, leaves one,
// and later requests are still held.
std::size_t FakeTerminal::release_answers(std::size_t count) {
  std::size_t released = 0;
  {
    const std::lock_guard lock(mutex_);
    for (; released < count && !held_.empty(); ++released) {
      answers_ += held_.front();
      held_.pop_front();
    }
  }
  changed_.notify_all();
  return released;
}

std::size_t FakeTerminal::attributes_requests() const {
  const std::lock_guard lock(mutex_);
  return attributes_requests_;
}

std::size_t FakeTerminal::held_answers() const {
  const std::lock_guard lock(mutex_);
  return held_.size();
}

std::size_t FakeTerminal::output_queued() {
  ++output_queue_queries_;
  return setup_.terminal ? output_queued_.load() : 0;
}

void FakeTerminal::write_stdout(std::string_view bytes) {
  if (stdout_fails_.load()) return;
  const std::lock_guard lock(mutex_);
  stdout_output_ += bytes;
  ++stdout_writes_;
}

TerminalSize FakeTerminal::size() {
  const std::lock_guard lock(mutex_);
  return setup_.size;
}

void FakeTerminal::raw_mode_on() {
  if (!setup_.terminal || setup_.keyboard_shared) return;
  raw_.store(true);
  ++raw_calls_;
}

void FakeTerminal::restore_mode() {
  // The exchange makes a repeated restore do nothing, so restore_calls_ counts only real changes
  // from raw mode back.
  if (!raw_.exchange(false)) return;
  ++restore_calls_;
}

std::size_t FakeTerminal::read_keys(std::span<std::uint8_t> buffer,
                                    std::chrono::milliseconds timeout) {
  const auto deadline =
      timeout.count() < 0 ? std::chrono::steady_clock::time_point::max() : now() + timeout;
  std::unique_lock lock(mutex_);
  for (;;) {
    // A wake comes before any input and is used up by one read; the input stays queued for the
    // next.
    if (woken_) {
      woken_ = false;
      return 0;
    }
    std::string* source = nullptr;
    if (!answers_.empty()) {
      source = &answers_;
    } else if (setup_.terminal && !setup_.keyboard_shared && !keyboard_.empty()) {
      // The condition is the test's code: look at it without holding the lock. Only this
      // thread takes chunks, so the front one is still there afterwards.
      std::function<bool()> when = keyboard_.front().when;
      lock.unlock();
      const bool ready = !when || when();
      lock.lock();
      // Chunks typed meanwhile do not disturb this pointer, since adding at the end of a deque
      // leaves references to its elements valid.
      if (ready) source = &keyboard_.front().bytes;
    }
    if (source != nullptr) {
      // One read never joins two sources. A chunk "abc" read into two bytes gives "ab", then "c",
      // with its condition checked again in between.
      const std::size_t count = std::min(buffer.size(), source->size());
      std::memcpy(buffer.data(), source->data(), count);
      source->erase(0, count);
      if (source != &answers_ && source->empty()) keyboard_.pop_front();
      return count;
    }
    if (now() >= deadline) return 0;
    // Nothing notifies when a condition turns true, so the wait is cut into slices of one
    // millisecond. This also keeps an endless wait polling.
    const auto slice = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
    changed_.wait_until(lock, std::min(slice, deadline));
  }
}

void FakeTerminal::wake_reader() {
  {
    const std::lock_guard lock(mutex_);
    // The flag outlasts the notification, so a wake sent while nobody reads ends the next read;
    // several before it count as one.
    woken_ = true;
  }
  changed_.notify_all();
}

bool FakeTerminal::give_back_keys(std::string_view keys) {
  if (!setup_.keys_go_back || !raw_.load()) return false;
  const std::lock_guard lock(mutex_);
  given_back_ += keys;
  return true;
}

PrinterStatus FakeTerminal::print(std::uint8_t byte) {
  const std::lock_guard lock(mutex_);
  if (printer_status_ != PrinterStatus::ok) {
    // With two good bytes, two calls succeed and the third and later ones return the failure
    // without recording their byte.
    if (printer_good_bytes_ == 0) return printer_status_;
    --printer_good_bytes_;
  }
  printed_ += static_cast<char>(byte);
  return PrinterStatus::ok;
}

std::chrono::steady_clock::time_point FakeTerminal::now() const {
  return std::chrono::steady_clock::now();
}

void FakeTerminal::watch_signals(std::atomic<bool>& event_pending) {
  event_pending_.store(&event_pending);
}

}  // namespace rt::platform
