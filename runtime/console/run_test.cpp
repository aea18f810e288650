/*
 * Checks how a run starts and ends by driving the run frame on a fake terminal and comparing what
 * reached the screen, the redirected output, the printer and the keyboard. Most run tests build a
 * WholeRun, call it with a small program logic that ends in some way, and look at the terminal
 * afterwards. One scripted key is held back until the console waits for it, so a key left over
 * shows that no prompt waited. Two parameterized tables cover when the prompt appears and which
 * typed keys go back; the start-up tests call start_services directly.
 */
#include "runtime/console/run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/base/run_error.h"
#include "runtime/platform/fake_terminal.h"
#include "runtime/testing/case_name.h"
#include "runtime/testing/console_options.h"
#include "runtime/testing/eventually.h"
#include "runtime/testing/screen_text.h"

namespace rt {
namespace {

using kit::picture;
using kit::quick_options;
using kit::row_text;
using kit::screen_text;

using namespace std::chrono_literals;
using platform::FakeTerminal;

// Spelled out again because the frame's own constant is local to its source file; a change of the
// wording there makes these tests fail.
constexpr std::string_view kPrompt = "Hit any key to return to system";

FakeTerminal::Setup streams(bool stdout_console, bool stdin_console) {
  FakeTerminal::Setup setup;
  setup.stdout_console = stdout_console;
  setup.stdin_console = stdin_console;
  return setup;
}

// Rows count from 1, so 0 means that no row holds the text. The search is row by row: a text that
// runs on over two rows, like the 84-byte report of illegal_function_call, is not found.
int row_holding(const TextScreen& screen, std::string_view text) {
  for (int row = 1; row <= TextScreen::kRows; ++row) {
    if (row_text(screen, row).find(text) != std::string::npos) return row;
  }
  return 0;
}

// One whole run on a fake terminal. The keyboard types `keys`, then answers the key prompt
// when it waits.
struct WholeRun {
  explicit WholeRun(FakeTerminal::Setup setup = streams(false, false), std::string_view keys = {})
      : terminal(setup), console(terminal, quick_options()) {
    if (!keys.empty()) terminal.type(keys);
    // The key is released only while the console waits for one. The condition holds this, so a
    // WholeRun must stay where it was built.
    terminal.type("k", [this] { return console.waiting_for_key(); });
  }
  int operator()(const std::function<void()>& logic) {
    return run_to_end(console, close_down, [&] {
      // start_services arms the check in a real start; this helper enters at run_to_end, so it has
      // to do so itself before the logic.
      console.arm_break_check();
      logic();
    });
  }

  // The order of the members matters: the console is built on the terminal and must be destroyed
  // before it.
  FakeTerminal terminal;
  Console console;
  CloseDownList close_down;
};

TEST(ErrorPlaceTest, IsTwoGroupsOfFourUpperCaseHexDigits) {
  struct Case {
    std::uint32_t place;
    const char* text;
  };
  // Zero and 0x0001000A show that leading zeros are kept in both halves, and 0x12345678 shows the
  // order of the digits.
  for (const Case& c :
       {Case{0x00024C0Cu, "0002:4C0C"}, Case{0, "0000:0000"}, Case{0xFFFFFFFFu, "FFFF:FFFF"},
        Case{0x0001000Au, "0001:000A"}, Case{0x12345678u, "1234:5678"}}) {
    EXPECT_EQ(format_place(c.place), c.text);
  }
}

TEST(ErrorReportTest, NamesTheMessageTheModuleAndThePlace) {
  EXPECT_EQ(error_report(5, 0x00024C0Cu),
            "Illegal function call in line No line number in module NAMELST  at address "
            "0002:4C0C");
  EXPECT_EQ(error_report(53, 0x00010003u),
            "File not found in line No line number in module NAMELST  at address 0001:0003");
  // A number without a message of its own still gives a complete report, with the general text in
  // front.
  EXPECT_EQ(error_report(200, 0),
            "Unprintable error in line No line number in module NAMELST  at address 0000:0000");
}

TEST(CloseDownListTest, ResumesWithTheStepThatRaised) {
  CloseDownList list;
  std::vector<std::string> calls;
  int failures_left = 1;
  list.add([&] { calls.push_back("first"); });
  list.add([&] {
    calls.push_back("second");
    // The old value is compared: the first call sees 1 and raises, the second sees 0 and passes.
    // The list therefore calls second twice, but first and third once.
    if (failures_left-- > 0) raise_error(disk_full);
  });
  list.add([&] { calls.push_back("third"); });
  EXPECT_THROW(list.run(), RunEnding);
  list.run();
  list.run();  // all done: nothing runs again
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "second", "third"}));
}

TEST(RunTest, AnErrorReportGoesToARedirectedStreamByteForByte) {
  WholeRun run;
  EXPECT_EQ(run([&] {
              // The place noted here is the one the report must show, as 0001:0003.
              run.console.statement_check(0x00010003u);
              run.console.screen().print_text("abc");
              raise_error(file_not_found);
            }),
            0);
  // The first line end belongs to print_text. The second is the one the frame writes before every
  // error report, here leaving an empty line because the output had already ended its own.
  EXPECT_EQ(run.terminal.stdout_output(),
            "abc\r\n\r\nFile not found in line No line number in module NAMELST  at address "
            "0001:0003\r\n");
  EXPECT_FALSE(run.terminal.raw());
}

TEST(RunTest, ABreakWritesBreakWithoutLineEnds) {
  WholeRun run;
  run([&] {
    // put_item leaves the line open, so a line end added by the break would show in the output.
    // With both streams redirected there is no key prompt to add one either.
    run.console.screen().put_item("xy");
    end_run(EndReason::break_key);
  });
  EXPECT_EQ(run.terminal.stdout_output(), "xy*Break*");
}

TEST(RunTest, ATerminatingSignalEndsTheBreakLine) {
  // No key prompt comes to end the line, and the shell's prompt must not be glued to it.
  WholeRun run;
  run([&] {
    run.console.screen().put_item("xy");
    end_run(EndReason::signal);
  });
  EXPECT_EQ(run.terminal.stdout_output(), "xy*Break*\r\n");
}

TEST(RunTest, TheBreakKeyEndsTheRunAndDiscardsTheTypeAhead) {
  WholeRun run(streams(true, true), "abc\x1c");
  run([&] {
    // The keys are read while the loop runs, so the check that sees the break may be a later one.
    // The deadline turns a missed break into a failure instead of an endless loop.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) run.console.statement_check(7);
    ADD_FAILURE() << "the break key was not seen";
  });
  const TextScreen& screen = run.console.screen();
  const int row = row_holding(screen, "*Break*");
  // Without this, a missing text would give row 0, and the next check would look for the prompt on
  // row 1.
  ASSERT_GT(row, 0);
  EXPECT_EQ(row_holding(screen, kPrompt), row + 1) << "the prompt on the row after";
  EXPECT_TRUE(run.terminal.keyboard_empty()) << "the prompt took its key";
  EXPECT_FALSE(run.console.key_watch().has_key()) << "abc was discarded";
  EXPECT_FALSE(run.terminal.raw());
}

TEST(RunTest, TheCloseDownRunsAfterTheReportAndBeforeThePrompt) {
  WholeRun run(streams(true, true));
  // The step writes to the screen, so its place in the picture below shows when the list ran.
  run.close_down.add([&] { run.console.screen().print_text("closing"); });
  run([&] {
    run.console.screen().clear_screen();
    run.console.screen().print_text("x");
    raise_error(illegal_function_call);
  });
  const TextScreen& screen = run.console.screen();
  // The report is 84 bytes long: it runs on over the next row, as any text on a full row. The
  // empty row before the prompt is the prompt's own line end.
  const std::string report = error_report(illegal_function_call, 0);
  ASSERT_EQ(report.size(), 84u);
  // From the cleared screen, x ends its line and leaves the position on row 2; the report's first
  // line end moves it to row 3. The report takes rows 3 and 4, the close-down writes on row 5, and
  // the prompt stands on row 7. The line end after the key leaves the position on row 8.
  EXPECT_EQ(screen_text(screen), picture({
                                     "x",
                                     "",
                                     report.substr(0, 80),
                                     report.substr(80),
                                     "closing",
                                     "",
                                     kPrompt,
                                 }));
  EXPECT_EQ(screen.position(), (Position{8, 1}));
  EXPECT_TRUE(run.terminal.keyboard_empty());
  EXPECT_FALSE(run.terminal.raw());
  // The last bytes sent reset the attributes, turn automatic wrapping on and show the cursor, so
  // nothing may be written after the restore.
  EXPECT_TRUE(run.terminal.terminal_output().ends_with("\x1b[0m\x1b[?7h\x1b[?25h"));
}

struct PromptCase {
  const char* note;
  bool stdout_console;
  bool stdin_console;
  std::function<void()> end;
  bool prompt;
};

// GoogleTest finds this by argument-dependent lookup and prints the note for a failing case
// instead of the bytes of the struct.
void PrintTo(const PromptCase& c, std::ostream* out) {
  *out << c.note;
}

class PromptTest : public testing::TestWithParam<PromptCase> {};

TEST_P(PromptTest, ShowsOnlyAfterAnErrorOrABreakWithBothStreamsTheConsole) {
  const PromptCase& c = GetParam();
  WholeRun run(streams(c.stdout_console, c.stdin_console));
  EXPECT_EQ(run(c.end), 0);
  // Both places are searched because redirected output arrives in the stream, while console output
  // is looked for on the screen.
  const bool shown = row_holding(run.console.screen(), kPrompt) > 0 ||
                     run.terminal.stdout_output().find(kPrompt) != std::string::npos;
  EXPECT_EQ(shown, c.prompt);
  // The scripted key leaves the keyboard only if the console waited, so this also catches a wait
  // without a visible prompt.
  EXPECT_EQ(run.terminal.keyboard_empty(), c.prompt) << "a key is awaited only with the prompt";
  EXPECT_FALSE(run.terminal.raw());
}

const std::function<void()> kError = [] { raise_error(illegal_function_call); };
const std::function<void()> kBreak = [] { end_run(EndReason::break_key); };
const std::function<void()> kNormal = [] { end_program(); };
const std::function<void()> kSignal = [] { end_run(EndReason::signal); };
const std::function<void()> kStartUp = [] { end_run(EndReason::startup_failure); };
// Nothing is thrown here: run_to_end keeps the normal ending it started with, and the result must
// match that of end_program, which does throw.
const std::function<void()> kReturns = [] {};

// The two error cases with one redirected stream differ in which stream it is, so testing just one
// of the streams in the frame would fail one of them. The last four cases keep both on the
// console, so there the end reason alone holds the prompt back.
INSTANTIATE_TEST_SUITE_P(
    Ends, PromptTest,
    testing::Values(PromptCase{"error, console", true, true, kError, true},
                    PromptCase{"break, console", true, true, kBreak, true},
                    PromptCase{"error, stdout redirected", false, true, kError, false},
                    PromptCase{"error, stdin redirected", true, false, kError, false},
                    PromptCase{"break, both redirected", false, false, kBreak, false},
                    PromptCase{"normal end", true, true, kNormal, false},
                    PromptCase{"the logic returning", true, true, kReturns, false},
                    PromptCase{"signal: no one may be there", true, true, kSignal, false},
                    PromptCase{"start-up failure", true, true, kStartUp, false}),
    kit::NoteName());

struct TypeAheadCase {
  const char* note;
  bool console;  // both standard streams the console, else both redirected
  std::string keys;
  std::function<void()> end;
  std::string given_back;
};

void PrintTo(const TypeAheadCase& c, std::ostream* out) {
  *out << c.note;
}

class TypeAheadTest : public testing::TestWithParam<TypeAheadCase> {};

TEST_P(TypeAheadTest, KeysNothingTookGoBackToTheTerminal) {
  const TypeAheadCase& c = GetParam();
  WholeRun run(streams(c.console, c.console), c.keys);
  // A failed ASSERT_TRUE returns from this lambda only. The run then ends normally without
  // c.end(), and the checks after it are still made.
  run([&] {
    run.console.statement_check(1);  // the watch reads from here on
    // The keys come in one read: once the first is in the type-ahead the rest follow before
    // the watch can stop.
    ASSERT_TRUE(kit::eventually([&] { return run.console.key_watch().has_key(); }));
    c.end();
  });
  EXPECT_EQ(run.terminal.given_back(), c.given_back);
  EXPECT_FALSE(run.terminal.raw());
}

// An error drops no keys in write_end_text, so the two error cases differ only by the prompt,
// whose wait discards them. The break case is redirected and has no prompt, which shows that the
// break itself discards. The literal with the echo key is in two pieces because \x10b would be
// read as one escape.
INSTANTIATE_TEST_SUITE_P(
    Ends, TypeAheadTest,
    testing::Values(TypeAheadCase{"normal end: every key in its order", true, "ls -l\x1b[A\x03\r",
                                  kNormal, "ls -l\x1b[A\x03\r"},
                    TypeAheadCase{"the echo key was a request", true,
                                  "a\x10"
                                  "b",
                                  kNormal, "ab"},
                    TypeAheadCase{"error without the prompt", false, "cd\r", kError, "cd\r"},
                    TypeAheadCase{"the key prompt discards them", true, "cd\r", kError, ""},
                    TypeAheadCase{"a break discards them", false, "cd\r", kBreak, ""},
                    TypeAheadCase{"a signal ends like a break", true, "cd\r", kSignal, ""}),
    kit::NoteName());

TEST(TypeAheadTest, ASharedKeyboardIsNotReadAndNothingGoesBack) {
  FakeTerminal::Setup setup = streams(false, true);
  setup.keyboard_shared = true;
  WholeRun run(setup, "ls\r");
  run([&] {
    // A statement check, a screen operation and a wait must all leave a shared keyboard alone. The
    // calls to raw mode are counted below, since the final state would not show a switch on and
    // back.
    run.console.statement_check(1);
    run.console.screen().clear_screen();
    run.console.before_wait();
    end_program();
  });
  EXPECT_EQ(run.terminal.given_back(), "");
  EXPECT_FALSE(run.console.key_watch().has_key()) << "the keys stay for the other reader";
  EXPECT_EQ(run.terminal.raw_mode_calls(), 0);
}

TEST(RunTest, ABreakInAWaitTakesTheEchoToggleFirst) {
  // The echo key, then the break key, while the program waits inside a step: the break's text
  // and the key prompt go to the printer as well.
  WholeRun run(streams(true, true), "\x10\x1c");
  run([&] {
    run.console.statement_check(1);
    run.console.screen().clear_screen();
    ASSERT_TRUE(kit::eventually([&] { return run.console.key_watch().break_requested(); }));
    // No statement check follows the keys, so this call has to raise the ending for the wait; the
    // line after it is reached only if it does not.
    run.console.end_if_break();
    ADD_FAILURE() << "the break did not end the wait";
  });
  // The printer gets the same text as the screen: key_prompt's first line end closes the break
  // line, and its second comes after the key.
  EXPECT_EQ(run.terminal.printed(), "*Break*\r\n" + std::string(kPrompt) + "\r\n");
}

TEST(RunTest, AFailingCloseDownIsReportedAndTheRestStillCloses) {
  WholeRun run;
  int attempts = 0;
  int later = 0;
  run.close_down.add([&] {
    // Raises on the first attempt only, because the list calls the same step again after the
    // report.
    if (++attempts == 1) raise_error(disk_full);
  });
  run.close_down.add([&] { ++later; });
  run([&] { raise_error(file_not_found); });
  // Each report brings a line end before and after it, which makes two between them. The second
  // report replaces the first as the end reason, and the list then resumes with the failed step
  // and goes on to the later one.
  EXPECT_EQ(run.terminal.stdout_output(), "\r\n" + error_report(file_not_found, 0) + "\r\n\r\n" +
                                              error_report(disk_full, 0) + "\r\n");
  EXPECT_EQ(attempts, 2);
  EXPECT_EQ(later, 1);
}

TEST(RunTest, AFailingCloseDownAfterANormalEndBringsThePrompt) {
  WholeRun run(streams(true, true));
  bool failed = false;
  run.close_down.add([&] {
    if (!failed) {
      // Set before the raise, so that the second call passes; a step that raised every time would
      // send end_of_run back to the report each time.
      failed = true;
      raise_error(disk_full);
    }
  });
  // The logic ends normally, which alone brings no prompt. The disk_full raised in the close-down
  // turns the end reason into run_error, and that is what shows it.
  run([] { end_program(); });
  EXPECT_GT(row_holding(run.console.screen(), error_report(disk_full, 0)), 0);
  EXPECT_GT(row_holding(run.console.screen(), kPrompt), 0);
}

TEST(RunTest, ATerminatingSignalEndsLikeABreakWithoutThePrompt) {
  WholeRun run(streams(true, true));
  run([&] {
    run.console.screen().clear_screen();
    run.console.statement_check(1);
    run.terminal.send_terminate();
    // Has no exit of its own: the signal must make one of these checks raise.
    for (;;) run.console.statement_check(2);
  });
  EXPECT_EQ(row_text(run.console.screen(), 1), "*Break*");
  // Row 2 comes from the line end that write_end_text adds for a signal, as no key prompt follows
  // to do it.
  EXPECT_EQ(run.console.screen().position(), (Position{2, 1})) << "the line is ended";
  EXPECT_EQ(row_holding(run.console.screen(), kPrompt), 0);
  EXPECT_FALSE(run.terminal.raw());
}

TEST(RunTest, AnEchoFailureIsReportedWithoutEchoingTheReport) {
  WholeRun run(streams(true, true));
  run([&] {
    run.console.screen().clear_screen();
    run.console.screen().set_echo(true);
    // The printer takes two bytes and then fails, so print_text raises in the middle of its text.
    run.terminal.fail_printer(platform::PrinterStatus::not_ready, 2);
    run.console.screen().print_text("abcdef");
  });
  // Still just the two bytes after the whole end of the run: neither the report nor the prompt was
  // sent to the printer.
  EXPECT_EQ(run.terminal.printed(), "ab");
  EXPECT_GT(row_holding(run.console.screen(), error_report(device_timeout, 0)), 0);
  EXPECT_GT(row_holding(run.console.screen(), kPrompt), 0);
}

TEST(RunTest, AFaultThatIsNoRunEndingStillRestoresTheTerminal) {
  WholeRun run(streams(true, true));
  EXPECT_THROW(run([&] {
                 // The screen is used first, so that the terminal has been taken over and there is
                 // something to restore.
                 run.console.screen().clear_screen();
                 throw std::logic_error("a fault");
               }),
               std::logic_error);
  EXPECT_FALSE(run.terminal.raw());
  EXPECT_TRUE(run.terminal.terminal_output().ends_with("\x1b[0m\x1b[?7h\x1b[?25h"));
}

TEST(StartServicesTest, RunsTheStepsInOrderAndArmsTheBreakCheck) {
  FakeTerminal terminal(streams(false, false));
  Console console(terminal, quick_options());
  CloseDownList close_down;
  std::vector<std::string> steps;
  close_down.add([&] { steps.push_back("close-down"); });
  const int status = start_services(
      console, close_down, [&] { steps.push_back("storage"); },
      [&] {
        steps.push_back("logic");
        // Arming the check starts no watch by itself; the first statement check does.
        EXPECT_FALSE(console.key_watch().started()) << "nothing watched before the first check";
        console.statement_check(1);
        EXPECT_TRUE(console.key_watch().started());
        end_program();
      });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(steps, (std::vector<std::string>{"storage", "logic", "close-down"}));
  // A normal end writes no text, and no step here touches the screen, so both outputs must stay
  // empty.
  EXPECT_EQ(terminal.stdout_output(), "");
  EXPECT_EQ(terminal.terminal_output(), "") << "the start writes nothing on the screen";
}

TEST(StartServicesTest, NoMemoryForTheStorageEndsWithOutOfMemoryAndNothingElse) {
  for (const bool console_streams : {false, true}) {
    FakeTerminal terminal(streams(console_streams, console_streams));
    Console console(terminal, quick_options());
    CloseDownList close_down;
    bool logic_ran = false;
    // The storage step fails as a real allocation would. start_services must turn that into a
    // start-up failure, not let it escape, and must not reach the logic.
    const int status = start_services(
        console, close_down, [] { throw std::bad_alloc(); }, [&] { logic_ran = true; });
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(logic_ran);
    if (console_streams) {
      // The line end before the message leaves row 1 empty, and the one after it moves the
      // position to row 3. The redirected stream gets the same two line ends as bytes.
      EXPECT_EQ(row_text(console.screen(), 2), "Out of memory");
      EXPECT_EQ(row_holding(console.screen(), kPrompt), 0);
      EXPECT_EQ(console.screen().position(), (Position{3, 1}));
    } else {
      EXPECT_EQ(terminal.stdout_output(), "\r\nOut of memory\r\n");
    }
    EXPECT_FALSE(terminal.raw());
  }
}

}  // namespace
}  // namespace rt
