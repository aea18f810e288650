/*
 * Carries a program from its first step to the moment the terminal is given back. The start-up
 * work and the program logic run inside run_to_end, which turns a thrown RunEnding into a value
 * and hands it to end_of_run. That loop goes through the end text, the close-down list and the key
 * prompt, and starts over with the end text when one of them raises. The close-down list remembers
 * its progress between those rounds, so no finished step runs twice.
 */
#include "runtime/console/run.h"

#include <new>
#include <string_view>

#include "runtime/strings/single_arithmetic.h"

namespace rt {
namespace {

// The trailing blank is kept, so the report has two blanks between the module name and "at
// address".
constexpr std::string_view kModuleName = "NAMELST ";
constexpr std::string_view kBreakText = "*Break*";
constexpr std::string_view kPromptText = "Hit any key to return to system";

bool prompt_after(const RunEnding& ending) {
  return ending.reason == EndReason::run_error || ending.reason == EndReason::break_key;
}

// What the end reason writes at the position before the close-down runs.
void write_end_text(Console& console, const RunEnding& ending) {
  TextScreen& screen = console.screen();
  switch (ending.reason) {
    case EndReason::normal:
      return;
    case EndReason::break_key:
      console.discard_type_ahead();
      screen.write_bytes(kBreakText);
      return;
    case EndReason::signal:
      // No key prompt follows to end the line, and the shell's prompt comes next.
      console.discard_type_ahead();
      screen.write_bytes(kBreakText);
      screen.end_line();
      return;
    case EndReason::run_error:
      screen.end_line();
      screen.write_bytes(error_report(ending.error, console.place()));
      screen.end_line();
      return;
    case EndReason::startup_failure:
      screen.end_line();
      screen.write_bytes(kOutOfMemory);
      screen.end_line();
      return;
  }
}

void key_prompt(Console& console) {
  TextScreen& screen = console.screen();
  screen.end_line();
  screen.write_bytes(kPromptText);
  console.wait_for_key_press();
  screen.end_line();
}

void end_of_run(Console& console, CloseDownList& close_down, RunEnding ending) {
  enum class Stage { end_text, closing, prompt, done };
  Stage stage = Stage::end_text;
  while (stage != Stage::done) {
    // Repeated for each stage, so that the console knows a reason replaced in the catch before its
    // text is written.
    console.note_end(ending.reason);
    try {
      switch (stage) {
        case Stage::end_text:
          write_end_text(console, ending);
          stage = Stage::closing;
          break;
        case Stage::closing:
          close_down.run();
          stage = Stage::prompt;
          break;
        case Stage::prompt:
          if (prompt_after(ending) && console.stdout_is_console() && console.stdin_is_console()) {
            key_prompt(console);
          }
          stage = Stage::done;
          break;
        case Stage::done:
          break;
      }
    } catch (const RunEnding& raised) {
      // A failure while ending (a channel that cannot be closed, the echo's printer) becomes the
      // end reason: it is reported, and the close-down goes on with what is left.
      ending = raised;
      // After a normal end, a close-down step raising disk_full leads here: its report is written,
      // the list resumes, and the prompt can follow because the reason is now run_error.
      stage = Stage::end_text;
    }
  }
  console.restore();
}

}  // namespace

void CloseDownList::run() {
  while (next_ < steps_.size()) {
    steps_[next_]();
    // Counted after the step returns, so a throw leaves next_ on the failed step.
    ++next_;
  }
}

std::string format_place(std::uint32_t place) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  std::string text(9, ':');
  for (int i = 0; i < 8; ++i) {
    const auto digit = (place >> (28 - 4 * i)) & 0xFu;
    // The colon stays at index 4. For 0x00024C0C, i = 3 shifts by 16 and puts 2 at index 3; i = 4
    // shifts by 12 and puts 4 at index 5.
    text[static_cast<std::size_t>(i < 4 ? i : i + 1)] = kDigits[digit];
  }
  return text;
}

std::string error_report(int error, std::uint32_t place) {
  std::string text(error_message(error));
  for (const std::string_view part :
       {std::string_view(" in "), std::string_view("line "), std::string_view("No line number in "),
        std::string_view("module "), kModuleName, std::string_view(" at address ")}) {
    text += part;
  }
  text += format_place(place);
  return text;
}

int run_to_end(Console& console, CloseDownList& close_down,
               const std::function<void()>& program_logic) {
  try {
    RunEnding ending{EndReason::normal};
    try {
      program_logic();
    } catch (const RunEnding& raised) {
      ending = raised;
    }
    end_of_run(console, close_down, ending);
  } catch (...) {
    // Not a run ending but a fault: the terminal still goes back to the user as it was.
    console.restore();
    throw;
  }
  return 0;
}

int start_services(Console& console, CloseDownList& close_down,
                   const std::function<void()>& set_aside_storage,
                   const std::function<void()>& program_logic) {
  return run_to_end(console, close_down, [&] {
    set_float_environment();
    // Covers the storage alone: a std::bad_alloc from the program logic is no start-up failure and
    // leaves through run_to_end's catch of everything.
    try {
      set_aside_storage();
    } catch (const std::bad_alloc&) {
      end_run(EndReason::startup_failure);
    }
    console.arm_break_check();
    program_logic();
  });
}

}  // namespace rt
