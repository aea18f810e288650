#include "runtime/console/key_watch.h"

#include <pthread.h>

#include <csignal>

#include <algorithm>
#include <array>
#include <optional>
#include <system_error>

namespace rt {
namespace {

constexpr std::uint8_t kEscape = 0x1B;

// The Insert key, which a paused program consumes without resuming (like the lock keys, which
// send nothing on a terminal).
constexpr std::array<std::uint8_t, 4> kInsertKey{kEscape, '[', '2', '~'};

bool same(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace

KeyWatch::KeyWatch(platform::Terminal& terminal, std::chrono::milliseconds refresh_interval)
    : terminal_(terminal), refresh_interval_(refresh_interval) {
  static_assert(std::atomic<bool>::is_always_lock_free, "signal handlers set these flags");
  static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
}

KeyWatch::~KeyWatch() {
  stop();
}

void KeyWatch::start() {
  if (started_) return;
  started_ = true;
  terminal_.raw_mode_on();
  // The watch's thread takes no signals but its own faults: they reach the program thread and
  // end its waits.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  for (const int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) sigdelset(&all, fault);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // No thread to be had (a process or memory limit): the run goes on without keys.
    terminal_.restore_mode();
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void KeyWatch::stop() {
  if (!thread_.joinable()) return;
  stop_.store(true, std::memory_order_release);
  terminal_.wake_reader();
  thread_.join();
}

bool KeyWatch::take_request(Request request) noexcept {
  switch (request) {
    case Request::echo:
      return echo_request_.exchange(false, std::memory_order_acq_rel);
    case Request::pause:
      return pause_request_.exchange(false, std::memory_order_acq_rel);
    case Request::break_key:
      return break_request_.exchange(false, std::memory_order_acq_rel);
  }
  return false;
}

bool KeyWatch::has_key() const noexcept {
  return ring_tail_.load(std::memory_order_relaxed) != ring_head_.load(std::memory_order_acquire);
}

std::optional<std::uint8_t> KeyWatch::take_key_byte() noexcept {
  const std::uint32_t tail = ring_tail_.load(std::memory_order_relaxed);
  if (tail == ring_head_.load(std::memory_order_acquire)) return std::nullopt;
  const auto byte = static_cast<std::uint8_t>(ring_[tail % kTypeAhead] & 0xFFu);
  ring_tail_.store(tail + 1, std::memory_order_release);
  return byte;
}

bool KeyWatch::take_key() noexcept {
  std::uint32_t tail = ring_tail_.load(std::memory_order_relaxed);
  const std::uint32_t head = ring_head_.load(std::memory_order_acquire);
  if (tail == head) return false;
  // The first byte, then the rest of the same key press.
  ++tail;
  while (tail != head && (ring_[tail % kTypeAhead] & kKeyStart) == 0) ++tail;
  ring_tail_.store(tail, std::memory_order_release);
  return true;
}

void KeyWatch::discard_type_ahead() noexcept {
  ring_tail_.store(ring_head_.load(std::memory_order_acquire), std::memory_order_release);
}

std::string KeyWatch::take_ordinary_keys() {
  std::string keys;
  std::uint32_t tail = ring_tail_.load(std::memory_order_relaxed);
  const std::uint32_t head = ring_head_.load(std::memory_order_acquire);
  for (; tail != head; ++tail) {
    const std::uint16_t entry = ring_[tail % kTypeAhead];
    if ((entry & kRequestKey) == 0) keys += static_cast<char>(entry & 0xFFu);
  }
  ring_tail_.store(tail, std::memory_order_release);
  return keys;
}

void KeyWatch::take_break_signal() noexcept {
  if (!terminal_.take_break_signal()) return;
  static constexpr std::array<std::uint8_t, 1> kBreak{kBreakKey};
  key_press(KeyParser::KeyPress{kBreak, std::nullopt});
}

void KeyWatch::arm_refresh() {
  if (!refresh_armed_.exchange(true, std::memory_order_acq_rel) && thread_.joinable()) {
    terminal_.wake_reader();  // it may be sleeping with no deadline
  }
}

bool KeyWatch::take_refresh_due() noexcept {
  return refresh_due_.exchange(false, std::memory_order_acq_rel);
}

bool KeyWatch::take_repaint() noexcept {
  return repaint_.exchange(false, std::memory_order_acq_rel);
}

void KeyWatch::expect_cursor_report() noexcept {
  cursor_reported_.store(false, std::memory_order_release);
  cursor_expected_.store(true, std::memory_order_release);
}

std::optional<Position> KeyWatch::cursor_report() const noexcept {
  if (!cursor_reported_.load(std::memory_order_acquire)) return std::nullopt;
  return Position{cursor_row_.load(std::memory_order_relaxed),
                  cursor_column_.load(std::memory_order_relaxed)};
}

void KeyWatch::wait_for_activity(std::uint32_t seen) const noexcept {
  activity_.wait(seen, std::memory_order_acquire);
}

bool KeyWatch::wait_for_activity_until(std::uint32_t seen,
                                       std::chrono::steady_clock::time_point deadline) const {
  // There is no timed wait on an atomic; timed waits are short and rare (the cursor query, the
  // prompt's pause), so a few sleeps do.
  constexpr auto kSlice = std::chrono::milliseconds(2);
  while (activity() == seen) {
    const auto now = terminal_.now();
    if (now >= deadline) return false;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(kSlice, deadline - now));
  }
  return true;
}

void KeyWatch::bump() noexcept {
  activity_.fetch_add(1, std::memory_order_acq_rel);
  activity_.notify_all();
}

void KeyWatch::key_press(const KeyParser::KeyPress& press) {
  if (press.attributes_report) {  // expected or not, never a key: no key sends it
    attributes_answered_at_.store(terminal_.now().time_since_epoch().count(),
                                  std::memory_order_release);
    attributes_answers_.fetch_add(1, std::memory_order_acq_rel);
    bump();
    return;
  }
  if (press.cursor_report && cursor_expected_.load(std::memory_order_acquire)) {
    cursor_row_.store(press.cursor_report->row, std::memory_order_relaxed);
    cursor_column_.store(press.cursor_report->column, std::memory_order_relaxed);
    cursor_expected_.store(false, std::memory_order_relaxed);
    cursor_reported_.store(true, std::memory_order_release);
    bump();
    return;
  }
  const std::span<const std::uint8_t> key = press.bytes;
  const bool single = key.size() == 1;
  if (paused()) {
    // While paused the pause key and Insert are swallowed; every other key resumes, the break
    // key included, and is consumed.
    if ((single && key[0] == kPauseKey) || same(key, kInsertKey)) return;
    record(pause_request_);
    return;
  }
  if (single && key[0] == kBreakKey) {
    record(break_request_);
  } else if (single && key[0] == kPauseKey) {
    record(pause_request_);
  } else if (single && key[0] == kEchoKey) {
    record(echo_request_);
    type_ahead(key, true);  // the echo key also reaches the program as a key
  } else {
    type_ahead(key);
  }
}

void KeyWatch::record(std::atomic<bool>& flag) noexcept {
  flag.store(true, std::memory_order_release);
  event_.store(true, std::memory_order_release);
  bump();
  if (&flag == &break_request_) {
    // The run ends: a full pipe on the standard output must not hold up its end.
    terminal_.end_stdout_waits();
    kick_if_blocked();
  }
}

void KeyWatch::set_blocking(bool on) noexcept {
  blocking_.fetch_add(on ? 1 : -1);
  // A break or a signal that came before the call began: the watch, maybe asleep, must start
  // kicking.
  if (on && kick_due() && thread_.joinable()) terminal_.wake_reader();
}

bool KeyWatch::kick_due() const noexcept {
  // A terminating signal that lands just before the call begins interrupts nothing: it must be
  // kicked too, or the call waits for good.
  return kick_ != nullptr && blocking_.load() > 0 &&
         (break_request_.load() || terminal_.terminate_requested());
}

void KeyWatch::kick_if_blocked() noexcept {
  if (kick_due()) kick_(kick_context_);
}

void KeyWatch::type_ahead(std::span<const std::uint8_t> key, bool request) noexcept {
  const std::uint32_t head = ring_head_.load(std::memory_order_relaxed);
  const std::uint32_t used = head - ring_tail_.load(std::memory_order_acquire);
  if (key.empty() || used + key.size() > kTypeAhead) return;  // full: the key is lost
  const std::uint16_t marks = request ? kRequestKey : 0;
  for (std::size_t i = 0; i < key.size(); ++i) {
    ring_[(head + i) % kTypeAhead] =
        static_cast<std::uint16_t>(key[i] | marks | (i == 0 ? kKeyStart : 0));
  }
  ring_head_.store(head + static_cast<std::uint32_t>(key.size()), std::memory_order_release);
  bump();
}

void KeyWatch::run() {
  using Clock = std::chrono::steady_clock;
  using std::chrono::milliseconds;
  std::array<std::uint8_t, 256> buffer{};
  // A plain time and a flag rather than an optional: GCC misreads the optional as unset.
  Clock::time_point refresh_at{};
  bool refresh_waiting = false;
  while (!stop_.load(std::memory_order_acquire)) {
    Clock::time_point now = terminal_.now();
    if (!refresh_waiting && refresh_armed_.load(std::memory_order_acquire)) {
      refresh_at = now + refresh_interval_;
      refresh_waiting = true;
    }
    milliseconds timeout{-1};
    if (refresh_waiting) {
      timeout = std::max(milliseconds{0}, std::chrono::ceil<milliseconds>(refresh_at - now));
    }
    if (parser_.partial()) {
      const auto left = std::chrono::ceil<milliseconds>(parser_.deadline() - now);
      const auto wait = std::max(milliseconds{0}, left);
      timeout = timeout.count() < 0 ? wait : std::min(timeout, wait);
    }
    // A kick may come just before the blocking call begins: it is repeated while it is due.
    if (kick_due()) {
      timeout = timeout.count() < 0 ? kKickInterval : std::min(timeout, kKickInterval);
    }

    const std::size_t count = terminal_.read_keys(buffer, timeout);
    if (stop_.load(std::memory_order_acquire)) break;
    now = terminal_.now();
    for (std::size_t i = 0; i < count; ++i) {
      if (const auto press = parser_.add(buffer[i], now)) key_press(*press);
    }
    if (count == 0) {
      if (const auto press = parser_.time_passed(now)) key_press(*press);
    }
    take_break_signal();

    if (refresh_waiting && now >= refresh_at) {
      refresh_waiting = false;
      if (refresh_armed_.load(std::memory_order_acquire)) {
        refresh_due_.store(true, std::memory_order_release);
        event_.store(true, std::memory_order_release);
        if (kick_ != nullptr && blocking_.load() && display_held_.load(std::memory_order_acquire))
          kick_(kick_context_);
      }
    }
    // Whatever woke us (a terminating signal included) may end a wait of the program thread.
    bump();
    kick_if_blocked();
  }
}

}  // namespace rt
