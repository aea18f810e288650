#include "runtime/console/console.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

#include "runtime/base/run_error.h"
#include "runtime/console/link_gauge.h"
#include "runtime/numbers/numbers.h"
#include "runtime/platform/fake_terminal.h"
#include "runtime/testing/case_name.h"
#include "runtime/testing/console_options.h"
#include "runtime/testing/eventually.h"
#include "runtime/testing/run_errors.h"

namespace rt {
namespace {

using kit::ending_of;
using kit::eventually;
using kit::quick_options;

using namespace std::chrono_literals;
using platform::FakeTerminal;
using platform::PrinterStatus;

constexpr std::string_view kTake = "\x1b[?25l\x1b[?7l";  // cursor hidden, wrap off
constexpr std::string_view kGiveBack = "\x1b[0m\x1b[?7h\x1b[?25h";
constexpr std::string_view kAttributesRequest = "\x1b[c";

FakeTerminal::Setup redirected_stdout() {
  FakeTerminal::Setup setup;
  setup.stdout_console = false;
  return setup;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// A console whose key watch runs, as after the program's first statement.
struct Started {
  explicit Started(FakeTerminal::Setup setup = {}, ConsoleOptions options = quick_options())
      : terminal(setup), console(terminal, options) {
    console.arm_break_check();
    console.statement_check(1);
  }
  FakeTerminal terminal;
  Console console;
};

TEST(StatementCheckTest, TheFirstCheckAfterArmingStartsTheKeyWatch) {
  FakeTerminal terminal;
  Console console(terminal, quick_options());
  console.statement_check(1);
  EXPECT_FALSE(console.key_watch().started()) << "not armed yet";
  console.arm_break_check();
  EXPECT_FALSE(console.key_watch().started());
  console.statement_check(2);
  EXPECT_TRUE(console.key_watch().started());
  EXPECT_TRUE(terminal.raw());
  EXPECT_EQ(console.place(), 2u);
}

TEST(StatementCheckTest, TakesEchoThenPauseThenBreak) {
  Started run;
  // All three before the program looks: none of them finds the program paused.
  run.terminal.type("\x1c\x13\x10");
  ASSERT_TRUE(eventually([&] { return run.console.key_watch().has_key(); }));
  const std::optional<RunEnding> ending = ending_of([&] { run.console.statement_check(2); });
  ASSERT_TRUE(ending);
  EXPECT_EQ(ending->reason, EndReason::break_key);
  EXPECT_TRUE(run.console.screen().echo()) << "the echo toggle was taken first";
  EXPECT_FALSE(run.console.key_watch().paused()) << "the break ends the pause";
}

TEST(StatementCheckTest, CtrlCIsAnOrdinaryKey) {
  Started run;
  run.terminal.type("\x03\x1a");
  ASSERT_TRUE(eventually([&] { return run.console.key_watch().has_key(); }));
  run.console.statement_check(2);
  EXPECT_EQ(run.console.read_key(), 3);
  EXPECT_EQ(run.console.read_key(), 26);
}

struct ResumeCase {
  const char* note;
  std::string keys_while_paused;  // each chunk arrives once the program is paused
};

void PrintTo(const ResumeCase& c, std::ostream* out) {
  *out << c.note;
}

class PauseTest : public testing::TestWithParam<ResumeCase> {};

TEST_P(PauseTest, WaitsUntilAnotherKeyResumesAndConsumesIt) {
  Started run;
  KeyWatch& watch = run.console.key_watch();
  run.terminal.type("\x13");
  ASSERT_TRUE(eventually([&] { return watch.event_pending(); }));
  for (const char key : GetParam().keys_while_paused) {
    run.terminal.type(std::string(1, key), [&] { return watch.paused(); });
  }
  run.console.statement_check(2);  // returns only once resumed
  EXPECT_FALSE(watch.paused());
  EXPECT_TRUE(run.terminal.keyboard_empty()) << "every key was needed to resume";
  EXPECT_FALSE(watch.has_key()) << "the resuming key is consumed";
  EXPECT_FALSE(watch.event_pending());
}

INSTANTIATE_TEST_SUITE_P(Keys, PauseTest,
                         testing::Values(ResumeCase{"a letter", "x"},
                                         ResumeCase{"the break key, which does not break", "\x1c"},
                                         ResumeCase{"the pause key only after another", "\x13y"}),
                         kit::NoteName());

TEST(PauseTest, ShowsThePictureBeforeItWaits) {
  Started run;
  run.console.screen().clear_screen();
  run.console.screen().print_text("paused here");
  run.terminal.type("\x13");
  ASSERT_TRUE(eventually([&] { return run.console.key_watch().event_pending(); }));
  run.terminal.type(
      "x", [&] { return run.console.key_watch().paused() && run.terminal.terminal_writes() > 1; });
  run.console.statement_check(2);
  EXPECT_TRUE(contains(run.terminal.terminal_output(), "paused here"));
}

TEST(PauseTest, ATerminatingSignalEndsTheWait) {
  Started run;
  run.terminal.type("\x13");
  std::thread sender([&] {
    if (eventually([&] { return run.console.key_watch().paused(); })) {
      run.terminal.send_terminate();
    }
  });
  ASSERT_TRUE(eventually([&] { return run.console.key_watch().event_pending(); }));
  const std::optional<RunEnding> ending = ending_of([&] { run.console.statement_check(2); });
  sender.join();
  ASSERT_TRUE(ending);
  EXPECT_EQ(ending->reason, EndReason::signal);
}

TEST(SignalTest, ATerminatingSignalEndsTheRunAtTheNextCheck) {
  FakeTerminal terminal;
  Console console(terminal, quick_options());
  terminal.send_terminate();  // before the key watch runs: the flag alone does it
  const std::optional<RunEnding> ending = ending_of([&] { console.statement_check(1); });
  ASSERT_TRUE(ending);
  EXPECT_EQ(ending->reason, EndReason::signal);
}

TEST(SignalTest, AnInterruptedWaitEndsTheRunOnlyForATerminatingSignal) {
  Started run;
  run.console.interrupted();  // nothing pending: the caller retries
  run.terminal.send_resize({25, 80});
  run.console.interrupted();
  run.terminal.send_terminate();
  const std::optional<RunEnding> ending = ending_of([&] { run.console.interrupted(); });
  ASSERT_TRUE(ending);
  EXPECT_EQ(ending->reason, EndReason::signal);
}

TEST(SignalTest, AResizeRepaintsThePicture) {
  Started run;
  run.console.screen().clear_screen();
  run.console.screen().print_text("hello");
  run.console.before_wait();
  const std::size_t shown = run.terminal.terminal_output().size();
  run.terminal.send_resize({30, 100});
  ASSERT_TRUE(eventually([&] {
    run.console.statement_check(2);
    return contains(run.terminal.terminal_output().substr(shown), "hello");
  }));
}

TEST(SignalTest, AResizeBlanksWhatLiesOutsideTheModelAContinueDoesNot) {
  // Only the signal tells: the window may have gone through other sizes and come back.
  FakeTerminal::Setup setup;
  setup.size = {30, 100};
  for (const bool resize : {true, false}) {
    Started run(setup);
    run.console.screen().print_text("no clear");
    run.console.before_wait();
    const std::size_t shown = run.terminal.terminal_output().size();
    if (resize) {
      run.terminal.send_resize(setup.size);
    } else {
      run.terminal.send_resume();
    }
    ASSERT_TRUE(eventually([&] {
      run.console.statement_check(2);
      return contains(run.terminal.terminal_output().substr(shown), "no clear");
    }));
    const std::string sent = run.terminal.terminal_output().substr(shown);
    EXPECT_EQ(contains(sent, "\x1b[1;81H\x1b[K"), resize) << sent;
    EXPECT_EQ(contains(sent, "\x1b[26;1H\x1b[J"), resize) << sent;
  }
}

TEST(SignalTest, AContinueTakesTheTerminalAgainAndRepaints) {
  Started run;
  run.console.screen().clear_screen();
  run.console.screen().print_text("hello");
  run.console.before_wait();
  const std::size_t shown = run.terminal.terminal_output().size();
  run.terminal.send_resume();
  // At the next statement check: raw mode again, cursor hidden and wrap off again (the stop gave
  // them back), then the whole picture.
  run.console.statement_check(2);
  EXPECT_EQ(run.terminal.raw_mode_calls(), 2);
  const std::string sent = run.terminal.terminal_output().substr(shown);
  EXPECT_EQ(sent.find(kTake), 0u) << sent;
  EXPECT_TRUE(contains(sent, "hello"));
}

TEST(TakeScreenTest, AClearFirstAsksNothing) {
  // The cleared screen does not depend on where the cursor stood: no query, so a terminal that
  // does not answer costs no time and no late answer is left behind.
  FakeTerminal::Setup setup;
  setup.cursor.reset();
  Started run(setup);
  const auto start = std::chrono::steady_clock::now();
  run.console.screen().clear_screen();
  run.console.screen().print_text("x");
  run.console.restore();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 40ms);
  EXPECT_FALSE(contains(run.terminal.terminal_output(), "\x1b[6n"));
  EXPECT_EQ(run.terminal.terminal_output().find(kTake), 0u);
}

TEST(TakeScreenTest, ALateAnswerIsTakenInBeforeTheTerminalIsGivenBack) {
  FakeTerminal::Setup setup;
  setup.cursor.reset();
  Started run(setup);
  run.console.screen().put_item("");  // asks, and gives up waiting after cursor_timeout
  EXPECT_EQ(run.console.screen().position(), (Position{1, 1}));
  run.terminal.type("\x1b[3;4R");  // the answer, late
  run.console.restore();
  EXPECT_TRUE(run.terminal.keyboard_empty()) << "the answer was left for the next program";
  EXPECT_FALSE(run.console.key_watch().has_key()) << "the answer is no key";
}

TEST(EchoTest, TheEchoKeySendsTheScreenBytesToThePrinter) {
  Started run;
  run.terminal.type("\x10");
  ASSERT_TRUE(eventually([&] { return run.console.key_watch().has_key(); }));
  run.console.statement_check(2);
  ASSERT_TRUE(run.console.screen().echo());
  run.console.screen().print_text("AB");
  EXPECT_EQ(run.terminal.printed(), "AB\r\n");

  run.terminal.type("\x10");
  ASSERT_TRUE(eventually([&] { return run.console.key_watch().event_pending(); }));
  run.console.statement_check(3);
  EXPECT_FALSE(run.console.screen().echo());
  run.console.screen().print_text("C");
  EXPECT_EQ(run.terminal.printed(), "AB\r\n");
  EXPECT_EQ(run.terminal.print_ends(), 1) << "the printer closed: a command's job ends";
}

struct PrinterCase {
  const char* note;
  PrinterStatus status;
  int error;
};

void PrintTo(const PrinterCase& c, std::ostream* out) {
  *out << c.note;
}

class PrinterFailureTest : public testing::TestWithParam<PrinterCase> {};

TEST_P(PrinterFailureTest, RaisesItsErrorAndTurnsEchoOff) {
  FakeTerminal terminal;
  Console console(terminal, quick_options());
  console.screen().set_echo(true);
  terminal.fail_printer(GetParam().status, 1);
  const std::optional<RunEnding> ending = ending_of([&] { console.screen().print_text("xyz"); });
  ASSERT_TRUE(ending);
  EXPECT_EQ(ending->reason, EndReason::run_error);
  EXPECT_EQ(ending->error, GetParam().error);
  EXPECT_FALSE(console.screen().echo()) << "the report must not go to the printer again";
  EXPECT_EQ(terminal.printed(), "x");
  EXPECT_EQ(terminal.print_ends(), 1) << "the next echo tries the printer afresh";
}

INSTANTIATE_TEST_SUITE_P(Statuses, PrinterFailureTest,
                         testing::Values(PrinterCase{"not ready is a device timeout",
                                                     PrinterStatus::not_ready, device_timeout},
                                         PrinterCase{"out of paper", PrinterStatus::out_of_paper,
                                                     out_of_paper},
                                         PrinterCase{"a write fault is a device fault",
                                                     PrinterStatus::write_fault, device_fault},
                                         PrinterCase{"any other failure is a device I/O error",
                                                     PrinterStatus::failed, device_io_error}),
                         kit::NoteName());

TEST(TakeScreenTest, StartsAtTheTerminalsCursorAndHidesIt) {
  FakeTerminal::Setup setup;
  setup.cursor = Position{7, 12};
  Started run(setup);
  run.console.screen().put_item("");  // the first screen operation takes the screen
  EXPECT_EQ(run.console.screen().position(), (Position{7, 12}));
  // Then a device attributes request, which tells how fast the terminal takes what it is sent.
  EXPECT_EQ(run.terminal.terminal_output(),
            std::string("\x1b[6n") + std::string(kTake) + std::string(kAttributesRequest));
}

TEST(TakeScreenTest, WithoutAnAnswerStartsAtTheTopLeft) {
  FakeTerminal::Setup setup;
  setup.cursor.reset();
  FakeTerminal terminal(setup);
  Console console(terminal, quick_options());  // not armed: taking starts the reader itself
  const auto start = std::chrono::steady_clock::now();
  console.screen().put_item("");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
  EXPECT_EQ(console.screen().position(), (Position{1, 1}));
  EXPECT_TRUE(terminal.raw());
}

TEST(TakeScreenTest, WithoutATerminalTheScreenLivesInMemory) {
  FakeTerminal::Setup setup;
  setup.terminal = false;
  Started run(setup);
  run.console.screen().clear_screen();
  run.console.screen().print_text("kept");
  run.console.before_wait();
  run.console.restore();
  EXPECT_TRUE(run.console.screen().taken());
  EXPECT_EQ(run.console.screen().position(), (Position{1, 1}));
  EXPECT_EQ(run.terminal.terminal_output(), "");
  EXPECT_EQ(run.terminal.stdout_output(), "kept\r\n") << "no console: the text is a stream";
}

TEST(RefreshTest, OperationsSendNothingUntilAWait) {
  Started run;
  TextScreen& screen = run.console.screen();
  screen.clear_screen();
  for (int i = 0; i < 1000; ++i) screen.print_text("hello");
  EXPECT_EQ(run.terminal.terminal_writes(), 1u) << "only the take";
  run.console.before_wait();
  EXPECT_TRUE(contains(run.terminal.terminal_output(), "hello"));
  EXPECT_EQ(run.terminal.terminal_writes(), 2u);
  run.console.before_wait();  // nothing new: nothing sent
  EXPECT_EQ(run.terminal.terminal_writes(), 2u);
}

TEST(RefreshTest, TheDisplayTimerShowsChangesAtAStatementCheck) {
  Started run;
  run.console.screen().clear_screen();
  run.console.screen().print_text("world");
  ASSERT_TRUE(eventually([&] {
    run.console.statement_check(2);
    return contains(run.terminal.terminal_output(), "world");
  }));
}

// The screen reports a change only until the console has shown it: every change after a show,
// however small (a locate, a counter's print), arms the timer again.
TEST(RefreshTest, TheDisplayTimerShowsEveryChangeAfterAShow) {
  for (const bool console : {true, false}) {
    Started run(console ? FakeTerminal::Setup{} : redirected_stdout());
    TextScreen& screen = run.console.screen();
    const auto shown = [&](std::string_view text) {
      return contains(console ? run.terminal.terminal_output() : run.terminal.stdout_output(),
                      text);
    };
    screen.clear_screen();
    screen.print_plain("[1]");  // the blanks around a counter's digits are no change
    ASSERT_TRUE(eventually([&] {
      run.console.statement_check(2);
      return shown("[1]");
    })) << console;
    // Each on a row of its own, so that the terminal is sent its digits in one piece.
    int row = 3;
    for (const std::string_view digits : {"42", "57", "913"}) {
      row += 2;
      screen.locate(row, 32);
      screen.print_plain(" " + std::string(digits) + " ");
      ASSERT_TRUE(eventually([&] {
        run.console.statement_check(2);
        return shown(digits);
      })) << console
          << ", " << digits;
    }
  }
}

// The counters' prints the screen keeps behind (TextScreen::print_count) are on the terminal
// at the next refresh, and at the end.
TEST(RefreshTest, TheDisplayTimerShowsTheCountersKeptBehind) {
  Started run;
  TextScreen& screen = run.console.screen();
  screen.clear_screen();
  for (int i = 1; i <= 500; ++i) {
    run.console.statement_check(3);
    screen.locate(5, 32);
    print_number(screen, static_cast<Single>(i));
  }
  // 500 differs from every number before it in all three digits.
  ASSERT_TRUE(eventually([&] {
    run.console.statement_check(3);
    return contains(run.terminal.terminal_output(), "500");
  }));
  for (int i = 501; i <= 777; ++i) {
    screen.locate(7, 32);
    print_number(screen, static_cast<Single>(i));
  }
  run.console.restore();
  EXPECT_TRUE(contains(run.terminal.terminal_output(), "777")) << "the end shows the rest";
}

TEST(RefreshTest, ABusyProgramIsShownAtDisplayRateNotPerOperation) {
  Started run;
  TextScreen& screen = run.console.screen();
  screen.clear_screen();
  constexpr int kLines = 20000;
  for (int i = 0; i < kLines; ++i) {
    run.console.statement_check(3);
    screen.locate(5, 32);
    screen.print_text(std::to_string(i));
  }
  EXPECT_LT(run.terminal.terminal_writes(), std::size_t{kLines / 10});
  screen.print_text("done");
  run.console.restore();
  EXPECT_TRUE(contains(run.terminal.terminal_output(), "done")) << "the end shows the rest";
}

// A slow line: the terminal answers a device attributes request only once the test says it has
// taken what came before the request. The first one, sent with the take, is answered after a
// pause that makes the line slow: the bound is then its least.
ConsoleOptions slow_line_options() {
  ConsoleOptions options = quick_options();
  options.cursor_answer_limit = 5s;  // no answer the test holds back is taken for lost
  return options;
}

struct SlowLine {
  explicit SlowLine(FakeTerminal::Setup setup = {}, ConsoleOptions options = slow_line_options())
      : terminal(setup), console(terminal, options) {
    console.key_watch().set_kick([](void* count) { ++*static_cast<std::atomic<int>*>(count); },
                                 &kicks);
    console.arm_break_check();
    console.statement_check(1);
    terminal.hold_answers();
    screen().clear_screen();            // the take and the first request
    std::this_thread::sleep_for(20ms);  // 15 bytes in 20 ms or more: under 1,000 bytes a second
    terminal.release_answers();
  }
  TextScreen& screen() { return console.screen(); }
  // The first picture (the cleared screen, a row of text, the counter at 1): it goes, and a
  // request after it.
  void first_picture() {
    ASSERT_TRUE(eventually([&] { return console.key_watch().attributes_answers() == 1; }));
    screen().locate(3, 1);
    screen().put_item(std::string(LinkGauge::kBound, '='));  // the bound, at once
    screen().locate(5, 32);
    screen().print_text("1");
    console.before_wait();
    ASSERT_TRUE(contains(terminal.terminal_output(), "1"));
    ASSERT_EQ(terminal.held_answers(), 1u) << "a request follows the picture";
  }
  void count_to(int last) {
    for (int i = 2; i <= last; ++i) {
      console.statement_check(3);
      screen().locate(5, 32);
      screen().print_text(std::to_string(i));
    }
  }
  FakeTerminal terminal;
  Console console;
  std::atomic<int> kicks{0};
};

TEST(SlowLineTest, PicturesWaitWhileTheLineIsBusyAndTheNextShowsTheScreenAsItIs) {
  SlowLine line;
  line.first_picture();
  const std::size_t writes = line.terminal.terminal_writes();
  const std::size_t sent = line.terminal.terminal_output().size();
  line.count_to(987);          // each digit differs from the shown counter's, 1
  line.console.before_wait();  // a wait: the line is still busy
  ASSERT_TRUE(eventually([&] {
    line.console.statement_check(4);  // display timer ticks keep looking
    return line.console.key_watch().activity() > 20;
  }));
  EXPECT_EQ(line.terminal.terminal_writes(), writes) << "nothing joins the queue";
  EXPECT_EQ(line.console.screen().cell(5, 32).byte, '9') << "the model is exact all along";
  EXPECT_EQ(line.console.screen().cell(5, 34).byte, '7');

  line.terminal.release_answers();  // the line has taken the first picture
  ASSERT_TRUE(eventually([&] {
    line.console.statement_check(4);
    return line.terminal.terminal_writes() > writes;
  }));
  const std::string after = line.terminal.terminal_output().substr(sent);
  EXPECT_TRUE(contains(after, "987")) << "the counter as it is now";
  EXPECT_FALSE(contains(after, "986")) << "no picture in between";
  line.count_to(1234);
  line.console.restore();  // the end's picture never waits
  EXPECT_TRUE(contains(line.terminal.terminal_output().substr(sent), "1234"));
}

TEST(SlowLineTest, AHeldPictureGoesOutWhileABlockingCallWaits) {
  SlowLine line;
  line.first_picture();
  const std::size_t writes = line.terminal.terminal_writes();
  line.count_to(50);
  KeyWatch& watch = line.console.key_watch();
  watch.set_blocking(true);  // the program thread is about to wait in a read of a FIFO
  line.console.before_wait();
  EXPECT_EQ(line.terminal.terminal_writes(), writes);
  // The display timer kicks the call while the picture is held: it returns as interrupted.
  line.terminal.release_answers();
  const int before = line.kicks.load();
  ASSERT_TRUE(eventually([&] { return line.kicks.load() > before; }));
  line.console.interrupted();
  EXPECT_TRUE(contains(line.terminal.terminal_output(), "50"));
  watch.set_blocking(false);
}

TEST(SlowLineTest, AnAnswerLongOverdueHoldsNoPictureForGood) {
  // Another reader of the terminal took the answer: after the answer limit the pictures go.
  ConsoleOptions options = quick_options();
  options.cursor_answer_limit = 1s;
  SlowLine line({}, options);
  line.first_picture();
  const std::size_t writes = line.terminal.terminal_writes();
  line.count_to(50);
  line.console.before_wait();
  EXPECT_EQ(line.terminal.terminal_writes(), writes) << "held while the answer may come";
  ASSERT_TRUE(eventually([&] {
    line.console.statement_check(4);
    return contains(line.terminal.terminal_output(), "50");
  }));
}

TEST(SlowLineTest, ATerminalThatNeverAnswersIsJudgedByTheDriversQueue) {
  FakeTerminal::Setup setup;
  setup.answers_attributes = false;  // a serial line to a device that answers nothing
  Started run(setup);
  run.terminal.set_output_queued(LinkGauge::kBound);
  run.console.screen().clear_screen();
  run.console.screen().print_text("queued behind");
  run.console.before_wait();
  EXPECT_EQ(run.terminal.terminal_writes(), 1u) << "the take alone";
  run.terminal.set_output_queued(LinkGauge::kBound - 1);
  ASSERT_TRUE(eventually([&] {
    run.console.statement_check(2);
    return contains(run.terminal.terminal_output(), "queued behind");
  }));
  run.console.restore();
  EXPECT_EQ(run.terminal.attributes_requests(), 1u) << "asked once, never answered";
}

TEST(SlowLineTest, ATerminalThatAnswersIsNotAskedForTheDriversQueue) {
  // The usual terminal, quick to answer: no system call is added to the pictures.
  Started run;
  TextScreen& screen = run.console.screen();
  screen.clear_screen();
  ASSERT_TRUE(eventually([&] { return run.console.key_watch().attributes_answers() == 1; }));
  for (int i = 0; i < 200; ++i) {
    screen.locate(5, 32);
    screen.print_text(std::to_string(i));
    run.console.before_wait();
  }
  run.console.restore();
  EXPECT_EQ(run.console.screen().cell(5, 34).byte, '9');
  EXPECT_EQ(run.terminal.output_queue_queries(), 0u);
}

TEST(SlowLineTest, TheLastAnswerIsTakenInBeforeTheTerminalIsGivenBack) {
  Started run({}, slow_line_options());
  run.terminal.hold_answers();
  run.console.screen().clear_screen();
  run.console.screen().print_text("x");
  std::thread line([&] {
    std::this_thread::sleep_for(30ms);  // the line takes what came before the request
    run.terminal.release_answers();
  });
  const auto start = std::chrono::steady_clock::now();
  run.console.restore();
  line.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(run.console.key_watch().attributes_answers(), 1u) << "the answer was left behind";
  EXPECT_FALSE(run.console.key_watch().has_key()) << "the answer is no key";
}

TEST(StreamTest, RedirectedOutputIsWrittenExactlyInFewWrites) {
  Started run(redirected_stdout());
  TextScreen& screen = run.console.screen();
  for (int i = 0; i < 100; ++i) screen.print_text("ab");
  EXPECT_EQ(run.terminal.stdout_writes(), 0u);
  run.console.before_wait();
  EXPECT_EQ(run.terminal.stdout_writes(), 1u);
  std::string expected;
  for (int i = 0; i < 100; ++i) expected += "ab\r\n";
  EXPECT_EQ(run.terminal.stdout_output(), expected);
}

TEST(StreamTest, AFullBufferIsWrittenOutAtOnce) {
  ConsoleOptions options = quick_options();
  options.stream_buffer = 16;
  Started run(redirected_stdout(), options);
  std::string expected;
  for (int i = 0; i < 10; ++i) {
    run.console.screen().print_text("line");
    expected += "line\r\n";
  }
  EXPECT_GE(run.terminal.stdout_writes(), 3u);
  run.console.restore();
  EXPECT_EQ(run.terminal.stdout_output(), expected);
}

TEST(StreamTest, TheDisplayTimerWritesTheStreamOutToo) {
  Started run(redirected_stdout());
  run.console.screen().print_text("soon");
  ASSERT_TRUE(eventually([&] {
    run.console.statement_check(2);
    return run.terminal.stdout_output() == "soon\r\n";
  }));
}

TEST(StreamTest, AFailingStreamIsIgnored) {
  Started run(redirected_stdout());
  run.terminal.fail_stdout();
  run.console.screen().print_text("lost");
  run.console.before_wait();
  run.console.statement_check(2);
  EXPECT_EQ(run.terminal.stdout_output(), "");
}

TEST(RestoreTest, GivesTheTerminalBackOnceWithThePictureKept) {
  Started run;
  run.console.screen().clear_screen();
  run.console.screen().print_text("last words");
  run.console.restore();
  const std::string output = run.terminal.terminal_output();
  EXPECT_TRUE(contains(output, "last words")) << "presented before giving back";
  EXPECT_TRUE(output.ends_with(kGiveBack));
  EXPECT_FALSE(output.ends_with("\x1b[2J")) << "the picture stays";
  EXPECT_FALSE(run.terminal.raw());
  EXPECT_EQ(run.terminal.restore_calls(), 1);
  const std::size_t writes = run.terminal.terminal_writes();
  run.console.restore();
  EXPECT_EQ(run.terminal.terminal_writes(), writes);
  EXPECT_EQ(run.terminal.restore_calls(), 1);
}

TEST(RestoreTest, AnUntakenScreenIsLeftAlone) {
  Started run;
  run.console.restore();
  EXPECT_EQ(run.terminal.terminal_output(), "");
  EXPECT_FALSE(run.terminal.raw());
}

TEST(RestoreTest, TheDestructorRestores) {
  FakeTerminal terminal;
  {
    Console console(terminal, quick_options());
    console.screen().clear_screen();
    EXPECT_TRUE(terminal.raw());
  }
  EXPECT_FALSE(terminal.raw());
  EXPECT_TRUE(terminal.terminal_output().ends_with(kGiveBack));
}

// The terminal's signal handlers outlive the console: a signal after it has gone must not reach
// its freed flag (the sanitizers would see the write).
TEST(RestoreTest, SignalsAfterTheConsoleHasGoneTouchNothingOfIt) {
  FakeTerminal terminal;
  auto console = std::make_unique<Console>(terminal, quick_options());
  console.reset();
  terminal.send_terminate();
  terminal.send_resize({30, 100});
  EXPECT_TRUE(terminal.terminate_requested());
}

TEST(ReadKeyTest, GivesTypedBytesAndWaitsForMore) {
  Started run;
  run.terminal.type("a\x1b[A");
  EXPECT_EQ(run.console.read_key(), 'a');
  EXPECT_EQ(run.console.read_key(), 0x1B);
  EXPECT_EQ(run.console.read_key(), '[');
  EXPECT_EQ(run.console.read_key(), 'A');
  run.terminal.type("z", [&] { return run.console.waiting_for_key(); });
  EXPECT_EQ(run.console.read_key(), 'z');
  EXPECT_FALSE(run.console.waiting_for_key());
}

TEST(ReadKeyTest, ATerminatingSignalEndsTheWait) {
  Started run;
  std::thread sender([&] {
    if (eventually([&] { return run.console.waiting_for_key(); })) run.terminal.send_terminate();
  });
  const std::optional<RunEnding> ending = ending_of([&] { run.console.read_key(); });
  sender.join();
  ASSERT_TRUE(ending);
  EXPECT_EQ(ending->reason, EndReason::signal);
}

TEST(KeyPressTest, DiscardsEarlyKeysAndIgnoresKeysTheWatchConsumes) {
  Started run;
  run.terminal.type("typed ahead");
  ASSERT_TRUE(eventually([&] { return run.console.key_watch().has_key(); }));
  const auto waiting = [&] { return run.console.waiting_for_key(); };
  run.terminal.type("\x1c", waiting);  // the break key: consumed, does not answer
  run.terminal.type("\x13", waiting);  // the pause key: consumed too
  run.terminal.type("k", waiting);
  run.console.wait_for_key_press();
  EXPECT_TRUE(run.terminal.keyboard_empty()) << "only the last key answered";
  EXPECT_FALSE(run.console.key_watch().has_key());
  EXPECT_FALSE(run.console.waiting_for_key());
}

TEST(KeyPressTest, AHungUpTerminalEndsTheWait) {
  Started run;
  std::thread hanger([&] {
    if (eventually([&] { return run.console.waiting_for_key(); })) run.terminal.hang_up();
  });
  run.console.wait_for_key_press();
  hanger.join();
  EXPECT_FALSE(run.console.waiting_for_key());
}

TEST(KeyPressTest, ATerminatingSignalEndsTheWait) {
  Started run;
  std::thread sender([&] {
    if (eventually([&] { return run.console.waiting_for_key(); })) run.terminal.send_terminate();
  });
  run.console.wait_for_key_press();
  sender.join();
  EXPECT_TRUE(run.terminal.terminate_requested());
}

TEST(TakeScreenTest, ATerminatingSignalStillWaitsForTheAnswer) {
  // A signal before the program's first screen operation: the end's "*Break*" takes the screen
  // and asks where the cursor is. The answer is waited for all the same (bounded), so that it
  // is taken in here and never left for the shell.
  FakeTerminal::Setup setup;
  setup.cursor = Position{3, 4};
  ConsoleOptions options = quick_options();
  options.cursor_timeout = 5s;  // an answer, not the timeout, must end the wait
  Started run(setup, options);
  run.terminal.send_terminate();
  run.console.screen().put_item("*");
  EXPECT_EQ(run.console.screen().position(), (Position{3, 5}));
  run.console.restore();
  EXPECT_FALSE(run.console.key_watch().has_key()) << "the answer is no key";
}

// --- another program of the pipeline reads the same terminal -------------------------------

FakeTerminal::Setup shared_keyboard() {
  FakeTerminal::Setup setup;
  setup.stdout_console = false;
  setup.keyboard_shared = true;
  return setup;
}

TEST(SharedKeyboardTest, NoKeyIsReadNoModeSetAndTheCursorIsNotAsked) {
  Started run(shared_keyboard());
  run.terminal.type("ls\r");
  run.console.screen().locate(3, 3);  // takes the screen, which a query would come before
  run.console.before_wait();
  run.console.statement_check(2);
  run.console.restore();
  const std::string output = run.terminal.terminal_output();
  EXPECT_EQ(output.find(kTake), 0u) << "the screen is still drawn";
  EXPECT_FALSE(contains(output, "\x1b[6n")) << "the answer would go to the other reader";
  EXPECT_EQ(run.terminal.raw_mode_calls(), 0);
  EXPECT_FALSE(run.terminal.keyboard_empty()) << "the keys are the other reader's";
  EXPECT_FALSE(run.console.key_watch().has_key());
}

TEST(SharedKeyboardTest, TheQuitSignalIsTheBreakKey) {
  Started run(shared_keyboard());
  run.terminal.send_quit();
  ASSERT_TRUE(eventually([&] { return run.console.key_watch().break_requested(); }));
  const std::optional<RunEnding> ending = ending_of([&] { run.console.statement_check(2); });
  ASSERT_TRUE(ending);
  EXPECT_EQ(ending->reason, EndReason::break_key);
  EXPECT_FALSE(run.terminal.terminate_requested());
}

TEST(SharedKeyboardTest, TheQuitSignalEndsAWaitLikeTheBreakKey) {
  FakeTerminal terminal(shared_keyboard());
  Console console(terminal, quick_options());
  std::atomic<int> kicks{0};
  console.key_watch().set_kick(
      [](void* count) { static_cast<std::atomic<int>*>(count)->fetch_add(1); }, &kicks);
  console.arm_break_check();
  console.statement_check(1);
  console.key_watch().set_blocking(true);  // the program thread is inside a call that may wait
  terminal.send_quit();
  ASSERT_TRUE(eventually([&] { return kicks.load() > 0; })) << "the wait was not interrupted";
  console.key_watch().set_blocking(false);
  const std::optional<RunEnding> ending = ending_of([&] { console.end_if_break(); });
  ASSERT_TRUE(ending);
  EXPECT_EQ(ending->reason, EndReason::break_key);
}

// The program's own terminal read as a file: its bytes are the typed keys, the break key
// stays the break key (it ends the wait as a break, never reaching the file), and a terminal
// that hangs up ends the data.
TEST(ReadTypedByteTest, TypedKeysAreTheDataAndTheBreakKeyEndsTheWait) {
  Started run;
  EXPECT_TRUE(run.console.keys_watched());
  const auto waiting = [&] { return run.console.waiting_for_key(); };
  run.terminal.type("a,1\r\n");
  std::string data;
  for (int i = 0; i < 5; ++i) data.push_back(static_cast<char>(run.console.read_typed_byte()));
  EXPECT_EQ(data, "a,1\r\n");
  run.terminal.type("\x1c", waiting);
  const std::optional<RunEnding> ending = ending_of([&] { run.console.read_typed_byte(); });
  ASSERT_TRUE(ending);
  EXPECT_EQ(ending->reason, EndReason::break_key);
  EXPECT_FALSE(run.console.key_watch().has_key()) << "byte 28 never reached the file";
}

TEST(ReadTypedByteTest, AHungUpTerminalEndsTheData) {
  Started run;
  run.terminal.type("z");
  EXPECT_EQ(run.console.read_typed_byte(), 'z');
  std::thread hanger([&] {
    if (eventually([&] { return run.console.waiting_for_key(); })) run.terminal.hang_up();
  });
  EXPECT_EQ(run.console.read_typed_byte(), -1);
  hanger.join();
  EXPECT_FALSE(run.console.keys_watched());
}

TEST(ReadTypedByteTest, WithoutATerminalNoKeysAreWatched) {
  FakeTerminal::Setup setup;
  setup.terminal = false;
  Started run(setup);
  EXPECT_FALSE(run.console.keys_watched());
}

// A break or a signal makes the end of the run one that waits on nothing that has stopped.
TEST(EndRequestedTest, ByABreakASignalOrABreakKeyPending) {
  struct Case {
    std::function<void(Started&)> act;
    bool requested;
    const char* note;
  };
  const Case cases[] = {
      {[](Started&) {}, false, "a run going on"},
      {[](Started& run) { run.console.note_end(EndReason::normal); }, false, "a normal end"},
      {[](Started& run) { run.console.note_end(EndReason::run_error); }, false, "an error"},
      {[](Started& run) { run.console.note_end(EndReason::break_key); }, true, "a break"},
      {[](Started& run) {
         run.console.note_end(EndReason::signal);
         run.console.note_end(EndReason::run_error);
       },
       true, "a signal, then an error of the close-down"},
      {[](Started& run) { run.terminal.send_terminate(); }, true, "a terminating signal"},
      {[](Started& run) {
         run.terminal.type("\x1c");
         ASSERT_TRUE(eventually([&] { return run.console.key_watch().break_requested(); }));
       },
       true, "the break key, not yet taken"},
  };
  for (const Case& c : cases) {
    Started run;
    c.act(run);
    EXPECT_EQ(run.console.end_requested(), c.requested) << c.note;
  }
}

}  // namespace
}  // namespace rt
