/*
 * Runs a KeyWatch against a fake terminal and checks what reaches the program thread's side:
 * requests, type-ahead bytes, cursor reports, timer and signal flags, and kicks. Input goes in on
 * the test's thread and is read on the watch's own, so a test waits before it looks, with type()
 * for bytes and with eventually() for flags that rise in their own time. The table tests pin down
 * what becomes of single keys and how a blocked call is kicked; the others cover limits, timing
 * and the split of work between the two threads.
 */
#include "runtime/console/key_watch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "runtime/platform/fake_terminal.h"
#include "runtime/testing/case_name.h"
#include "runtime/testing/eventually.h"

namespace rt {
namespace {

using namespace std::chrono_literals;
using kit::eventually;
using platform::FakeTerminal;

// Types `bytes` and returns once the watch has taken all of them: the marker after them is
// looked at only when the watch comes back for more.
void type(FakeTerminal& terminal, std::string_view bytes) {
  // Shared with the callback, which the terminal may still hold when the deadline below ends this
  // function early; a reference to a local would dangle then.
  auto reached = std::make_shared<std::atomic<bool>>(false);
  terminal.type(bytes);
  terminal.type("", [reached] {
    reached->store(true);
    return true;
  });
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!reached->load()) {
    // A fatal assertion in a helper returns from the helper only: the calling test is marked
    // failed but goes on to its own checks.
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the watch took no keys";
    std::this_thread::sleep_for(1ms);
  }
}

// Drains the type-ahead, so a second call gives only what was typed since. The loop tests the
// optional and not the byte, so a zero byte would not end it.
std::string type_ahead_bytes(KeyWatch& watch) {
  std::string bytes;
  while (const auto byte = watch.take_key_byte()) bytes += static_cast<char>(*byte);
  return bytes;
}

// Drains the type-ahead by whole key presses: an arrow, three bytes to type_ahead_bytes(), counts
// once here.
int key_presses(KeyWatch& watch) {
  int count = 0;
  while (watch.take_key()) ++count;
  return count;
}

// Compared as a whole, so that a request nobody expected fails a case just as a missing one does.
struct Requests {
  bool echo = false;
  bool pause = false;
  bool break_key = false;
  friend bool operator==(const Requests&, const Requests&) = default;
};

// Braced initialisers are evaluated left to right, so the calls must stay in the order of the
// fields of Requests.
Requests take_requests(KeyWatch& watch) {
  return {watch.take_request(KeyWatch::Request::echo), watch.take_request(KeyWatch::Request::pause),
          watch.take_request(KeyWatch::Request::break_key)};
}

struct KeyCase {
  const char* note;
  bool paused;
  // Built from a plain literal, which ends at the first zero byte; a case with such a byte would
  // have to give the length.
  std::string bytes;
  Requests requests;
  std::string type_ahead;  // the bytes that reach the program
  // Not the length of type_ahead: the modified arrow is six bytes and one press.
  int presses;             // how many key presses they are
};

// GoogleTest finds this by argument lookup and names a failing case by its note; without it the
// struct would be printed as raw bytes.
void PrintTo(const KeyCase& c, std::ostream* out) {
  *out << c.note;
}

class KeyTable : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyTable, RecordsRequestsAndPassesKeys) {
  const KeyCase& c = GetParam();
  FakeTerminal terminal;
  KeyWatch watch(terminal, 10ms);
  // Set before the thread exists, so that the first key is already judged as paused.
  watch.set_paused(c.paused);
  watch.start();
  type(terminal, c.bytes);
  // Looks both ways: a request must raise the event flag, and an ordinary key must leave it down,
  // since it only waits in the type-ahead.
  EXPECT_EQ(watch.event_pending(), c.requests != Requests{}) << c.note;
  EXPECT_EQ(take_requests(watch), c.requests) << c.note;

  EXPECT_EQ(type_ahead_bytes(watch), c.type_ahead) << c.note;
  // The same keys again, now counted as presses.
  type(terminal, c.bytes);
  // The first batch was drained as bytes above, so the count is of the second batch alone.
  EXPECT_EQ(key_presses(watch), c.presses) << c.note;
}

// The values are positional: echo, pause, break.
const Requests kNone{};
const Requests kEcho{true, false, false};
const Requests kPause{false, true, false};
const Requests kBreak{false, false, true};

// The row with keys around a request splits its literal because a hex escape takes every hex digit
// that follows: written in one piece, the b would become part of the escape.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTable,
    testing::Values(
        KeyCase{"Ctrl+\\ is the break key, consumed", false, "\x1c", kBreak, "", 0},
        KeyCase{"Ctrl+S is the pause key, consumed", false, "\x13", kPause, "", 0},
        KeyCase{"Ctrl+P toggles echo and still reaches the program", false, "\x10", kEcho, "\x10",
                1},
        KeyCase{"Ctrl+C is an ordinary key", false, "\x03", kNone, "\x03", 1},
        KeyCase{"Ctrl+Z is an ordinary key", false, "\x1a", kNone, "\x1a", 1},
        KeyCase{"Ctrl+Q is an ordinary key", false, "\x11", kNone, "\x11", 1},
        KeyCase{"letters and Enter", false, "ab\r", kNone, "ab\r", 3},
        KeyCase{"an arrow is one key press", false, "\x1b[A", kNone, "\x1b[A", 1},
        KeyCase{"a modified arrow", false, "\x1b[1;5C", kNone, "\x1b[1;5C", 1},
        KeyCase{"SS3 function key", false, "\x1bOP", kNone, "\x1bOP", 1},
        KeyCase{"Linux console function key", false, "\x1b[[A", kNone, "\x1b[[A", 1},
        KeyCase{"Alt with a letter", false, "\x1bx", kNone, "\x1bx", 1},
        KeyCase{"keys around a request", false,
                "a\x1c"
                "b",
                kBreak, "ab", 2},
        KeyCase{"an unexpected cursor report is a key (Shift+F3)", false, "\x1b[1;2R", kNone,
                "\x1b[1;2R", 1},
        KeyCase{"paused: the pause key does nothing", true, "\x13", kNone, "", 0},
        KeyCase{"paused: Insert does nothing", true, "\x1b[2~", kNone, "", 0},
        KeyCase{"paused: the break key resumes instead", true, "\x1c", kPause, "", 0},
        KeyCase{"paused: a letter resumes and is consumed", true, "x", kPause, "", 0},
        KeyCase{"paused: an arrow resumes and is consumed", true, "\x1b[B", kPause, "", 0},
        KeyCase{"paused: Ctrl+C resumes and is consumed", true, "\x03", kPause, "", 0},
        KeyCase{"paused: the echo key resumes and is consumed", true, "\x10", kPause, "", 0}),
    kit::NoteName());

// A started watch on a fake terminal.
class KeyWatchTest : public testing::Test {
 protected:
  void SetUp() override { watch.start(); }

  // Must stay ahead of watch, which keeps a reference to it: members are destroyed in reverse
  // order, so the watch goes first.
  FakeTerminal terminal;
  KeyWatch watch{terminal, 10ms};
};

TEST_F(KeyWatchTest, TakeKeyDropsAWholeKeyPress) {
  type(terminal,
       "\x1b[A"
       "z");
  // One call removes all three bytes of the arrow; had it taken just one, "[A" would be left in
  // front of the z.
  EXPECT_TRUE(watch.take_key());
  EXPECT_EQ(type_ahead_bytes(watch), "z");

  type(terminal, "abc");
  watch.discard_type_ahead();
  EXPECT_FALSE(watch.has_key());
  EXPECT_FALSE(watch.take_key());
}

TEST_F(KeyWatchTest, AFullTypeAheadLosesWholeKeysOnly) {
  // The ring has 1024 places, so one is left: the three bytes of the arrow need 1026 and are
  // refused together, while the z makes exactly 1024. All the places are usable, none being kept
  // free to tell full from empty.
  const std::string many(1023, 'k');
  type(terminal, many);
  type(terminal, "\x1b[A");  // does not fit: lost as a whole
  type(terminal, "z");       // fits exactly
  const std::string bytes = type_ahead_bytes(watch);
  EXPECT_EQ(bytes, many + "z");
  type(terminal, "\x1b[A");  // room again after reading
  EXPECT_EQ(type_ahead_bytes(watch), "\x1b[A");
}

TEST_F(KeyWatchTest, AnExpectedCursorReportIsNotAKey) {
  EXPECT_FALSE(watch.cursor_report());
  // Has to come before the answer is typed; with no query outstanding the same bytes would be a
  // key press.
  watch.expect_cursor_report();
  type(terminal, "a\x1b[12;34Rb");
  ASSERT_TRUE(watch.cursor_report());
  EXPECT_EQ(watch.cursor_report()->row, 12);
  EXPECT_EQ(watch.cursor_report()->column, 34);
  EXPECT_EQ(type_ahead_bytes(watch), "ab");
  // Only the one answer was expected; the next one is a key again.
  type(terminal, "\x1b[3;4R");
  EXPECT_EQ(type_ahead_bytes(watch), "\x1b[3;4R");
}

TEST_F(KeyWatchTest, MalformedReportsStayKeys) {
  for (const std::string_view bytes : {"\x1b[;4R", "\x1b[3;R", "\x1b[3R", "\x1b[1;2;3R"}) {
    // Expected anew for each string, so that it is turned down for its shape (no row, no column,
    // one number, three numbers) and not for want of a query.
    watch.expect_cursor_report();
    type(terminal, bytes);
    // The message leaves out the ESC, so that a failure does not send a control sequence to the
    // screen it is printed on.
    EXPECT_FALSE(watch.cursor_report()) << bytes.substr(1);
    EXPECT_EQ(type_ahead_bytes(watch), bytes);
  }
}

TEST(KeyWatchThreadTest, ReadsTheTerminalInRawModeUntilStopped) {
  FakeTerminal terminal;
  {
    KeyWatch watch(terminal, 10ms);
    watch.start();
    // Raw mode is on by the time start() returns, so this needs no waiting.
    EXPECT_TRUE(terminal.raw());
    terminal.type("hi");
    terminal.type("\x1c");
    ASSERT_TRUE(eventually([&] { return watch.event_pending(); }));
    EXPECT_TRUE(watch.take_request(KeyWatch::Request::break_key));
    ASSERT_TRUE(eventually([&] { return watch.has_key(); }));
    EXPECT_EQ(type_ahead_bytes(watch), "hi");
    watch.stop();
    watch.stop();  // safe to repeat
  }
  // Checked after the watch is destroyed as well as stopped: neither may touch the modes.
  EXPECT_TRUE(terminal.raw()) << "the modes are the console's to restore";
}

TEST(KeyWatchThreadTest, ALoneEscapeBecomesAKeyAfterAShortWait) {
  FakeTerminal terminal;
  KeyWatch watch(terminal, 10ms);
  watch.start();
  // ESC also begins the sequences of arrows and function keys, so it can pass for a key of its own
  // only once nothing has followed it.
  terminal.type("\x1b");
  ASSERT_TRUE(eventually([&] { return watch.has_key(); }));
  EXPECT_EQ(type_ahead_bytes(watch), "\x1b");
}

TEST(KeyWatchThreadTest, AnArmedRefreshFallsDueAndRaisesTheEventFlag) {
  FakeTerminal terminal;
  KeyWatch watch(terminal, 10ms);
  watch.start();
  EXPECT_FALSE(watch.take_refresh_due());
  // Read before arming, so the time measured can only be longer than the timer's own wait, and the
  // lower limit below holds however the threads are scheduled.
  const auto armed = std::chrono::steady_clock::now();
  watch.arm_refresh();
  ASSERT_TRUE(eventually([&] { return watch.event_pending(); }));
  EXPECT_GE(std::chrono::steady_clock::now() - armed, 10ms);
  EXPECT_TRUE(watch.take_refresh_due());
  // Taking the mark clears it: one refresh is reported once.
  EXPECT_FALSE(watch.take_refresh_due());
}

TEST(KeyWatchFlagTest, TheStatementChecksLookAgreesWithTheFlag) {
  // Every way the flag is raised and taken: the program thread, a signal handler's store, the
  // watch's timer on its own thread.
  FakeTerminal terminal;
  KeyWatch watch(terminal, 10ms);
  // The thread starts only further down, so up to there nothing else can move the flag and each
  // step is checked at once, without waiting.
  terminal.watch_signals(watch.event_flag());
  EXPECT_FALSE(watch.event_pending_quick());
  watch.post_event();
  EXPECT_TRUE(watch.event_pending_quick());
  EXPECT_TRUE(watch.take_event());
  EXPECT_FALSE(watch.event_pending_quick());
  terminal.send_resize({30, 100});
  EXPECT_TRUE(watch.event_pending_quick());
  EXPECT_TRUE(watch.take_event());
  EXPECT_FALSE(watch.event_pending_quick());
  watch.start();
  watch.arm_refresh();
  ASSERT_TRUE(eventually([&] { return watch.event_pending_quick(); }));
  EXPECT_TRUE(watch.event_pending());
  EXPECT_TRUE(watch.take_event());
  EXPECT_FALSE(watch.event_pending_quick());
}

TEST(KeyWatchThreadTest, ADisarmedRefreshDoesNotFallDue) {
  FakeTerminal terminal;
  KeyWatch watch(terminal, 30ms);
  watch.start();
  watch.arm_refresh();
  watch.disarm_refresh();  // presented in the meantime
  // More than two intervals of 30 ms, so a refresh that was still armed would have fallen due by
  // now.
  std::this_thread::sleep_for(80ms);
  EXPECT_FALSE(watch.take_refresh_due());
}

TEST(KeyWatchThreadTest, AResizeOrAResumeIsLeftForTheProgramThread) {
  // The watch only wakes the program thread, which takes the news itself, so that it never
  // misses a repaint the watch took first.
  FakeTerminal terminal;
  KeyWatch watch(terminal, 10ms);
  terminal.watch_signals(watch.event_flag());
  watch.start();
  // Read before the signals are sent; read after them, it might already include the change the
  // test waits for.
  const std::uint32_t seen = watch.activity();
  terminal.send_resize({30, 100});
  terminal.send_resume();
  ASSERT_TRUE(eventually([&] { return watch.activity() != seen; }));
  EXPECT_TRUE(watch.event_pending());
  // Both bits must still be there: the watch has seen the signals but not taken them.
  EXPECT_EQ(terminal.take_signal_events(), platform::signal_resized | platform::signal_resumed);
  // The one call is from start(); the watch does not set raw mode again on a resume by itself.
  EXPECT_EQ(terminal.raw_mode_calls(), 1);
}

TEST(KeyWatchThreadTest, ATerminatingSignalWakesAWaitingProgramThread) {
  FakeTerminal terminal;
  KeyWatch watch(terminal, 10ms);
  terminal.watch_signals(watch.event_flag());
  watch.start();
  // Taken before the sender starts, so that a signal which beats the wait has already changed the
  // count and the wait returns at once. The sender's 20 ms pause makes it likely that the wait is
  // under way.
  const std::uint32_t seen = watch.activity();
  std::thread sender([&] {
    std::this_thread::sleep_for(20ms);
    terminal.send_terminate();
  });
  watch.wait_for_activity(seen);  // would hang without the wake-up
  // A std::thread destroyed while joinable ends the process, and this one uses the terminal by
  // reference.
  sender.join();
  EXPECT_TRUE(terminal.terminate_requested());
  EXPECT_TRUE(watch.event_pending());
}

// A call that may wait for good is kicked for as long as it lasts once a break or a
// terminating signal is pending, whichever came first: the call or the request.
struct KickCase {
  const char* note;
  bool request_first;
  bool signal;  // a terminating signal, else the break key
};

void PrintTo(const KickCase& c, std::ostream* out) {
  *out << c.note;
}

class KickTest : public testing::TestWithParam<KickCase> {};

TEST_P(KickTest, AWaitingCallIsInterrupted) {
  const KickCase& c = GetParam();
  FakeTerminal terminal;
  KeyWatch watch(terminal, 10ms);
  // Atomic because the kick runs on the watch's thread while the test reads the count.
  std::atomic<int> kicks{0};
  // Before start(), since the two pointers it stores are not atomic. The lambda captures nothing,
  // as it must to become a plain function pointer; the counter travels as the context.
  watch.set_kick([](void* count) { static_cast<std::atomic<int>*>(count)->fetch_add(1); }, &kicks);
  terminal.watch_signals(watch.event_flag());
  watch.start();
  const auto request = [&] {
    if (c.signal) {
      terminal.send_terminate();
    } else {
      type(terminal, "\x1c");
    }
  };
  // For the break key, request() returns only once the watch has taken the byte, so here the
  // request is truly pending before the call begins.
  if (c.request_first) request();
  watch.set_blocking(true);
  if (!c.request_first) request();
  ASSERT_TRUE(eventually([&] { return kicks.load() > 0; }));
  // Repeated while the call lasts, in case the first came just before it began.
  const int seen = kicks.load();
  ASSERT_TRUE(eventually([&] { return kicks.load() > seen; }));
  watch.set_blocking(false);
  // kicks is declared after watch and so is destroyed before it; joining the thread here keeps a
  // late kick from reaching a counter that is gone.
  watch.stop();
}

// The four rows cross both flags, since a kick needs a request and a blocking call together and
// either may come first.
INSTANTIATE_TEST_SUITE_P(Requests, KickTest,
                         testing::Values(KickCase{"the break key during the call", false, false},
                                         KickCase{"the break key before the call", true, false},
                                         KickCase{"a signal during the call", false, true},
                                         KickCase{"a signal just before the call", true, true}),
                         kit::NoteName());

}  // namespace
}  // namespace rt
