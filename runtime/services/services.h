// The run-time services as the program logic sees them: one object that carries every
// operation it calls, by the operation's own name, over the console and the file service. It
// holds the console itself rather than a reference, so that statement_check, made before every
// statement, finds the place and the event flag at a fixed distance from the services.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/console/console.h"
#include "runtime/console/run.h"
#include "runtime/numbers/numbers.h"
#include "runtime/platform/file_system.h"
#include "runtime/platform/terminal.h"
#include "runtime/strings/command_tail.h"
#include "runtime/strings/single_arithmetic.h"
#include "runtime/strings/strings.h"
#include "runtime/textfile/textfile.h"

namespace rt {

class Services final : public TextFileHooks {
 public:
  Services(platform::Terminal& terminal, platform::FileSystem& fs, std::string platform_tail)
      : console_(terminal), files_(fs, *this), tail_(std::move(platform_tail)) {
    console_.key_watch().set_kick(
        [](void* file_system) {
          static_cast<platform::FileSystem*>(file_system)->interrupt_wait();
        },
        &fs);
  }

  void statement_check(std::uint32_t place) { console_.statement_check(place); }
  [[noreturn]] void end_program() { rt::end_program(); }

  void clear_screen() { console_.screen().clear_screen(); }
  void set_color(std::optional<int> foreground, std::optional<int> background) {
    console_.screen().set_color(foreground, background);
  }
  void locate(std::optional<int> row, std::optional<int> column) {
    console_.screen().locate(row, column);
  }
  void locate(int row, int column) { console_.screen().locate(row, column); }
  void print_text(std::string_view text) { console_.screen().print_text(text); }
  [[gnu::always_inline]] void print_number(Single value) {
    rt::print_number(console_.screen(), value);
  }

  StrValue command_tail() const { return rt::command_tail(tail_); }

  void open_input(std::string_view name, int channel) { files_.open_input(name, channel); }
  void open_output(std::string_view name, int channel) { files_.open_output(name, channel); }
  Int16 at_end(int channel) { return files_.at_end(channel); }
  [[gnu::always_inline]] void read_line_into(int channel, StrValue& line) {
    files_.read_line_into(channel, line);
  }
  void write_line(int channel, std::string_view text) { files_.write_line(channel, text); }
  [[gnu::always_inline]] void write_line(int channel, const StrValue& text) {
    files_.write_line(channel, text);
  }

  TextFile& files() { return files_; }
  Console& console() { return console_; }

  // TextFileHooks
  void before_wait() override { console_.before_wait(); }
  void interrupted() override {
    console_.interrupted();
    if (blocking_) console_.end_if_break();
  }
  // Inside a step that may not end (a line that never ends): a terminating signal, the break
  // key and the display timer are seen here too.
  void before_block() override {
    console_.interrupted();
    console_.end_if_break();
  }
  void blocking(bool on) override {
    blocking_ = on;
    console_.key_watch().set_blocking(on);
  }
  int read_key() override { return console_.read_key(); }
  bool keys_watched() override { return console_.keys_watched(); }
  int read_typed_byte() override { return console_.read_typed_byte(); }
  bool end_requested() override { return console_.end_requested(); }
  void write_screen(std::string_view bytes) override { console_.screen().write_bytes(bytes); }

 private:
  Console console_;
  TextFile files_;
  bool blocking_ = false;
  std::string tail_;
};

// A whole run of `program_entry` on the given machine, the outermost frame: makes the console
// and the services, then start_services sets them up and runs the program logic to its end. Returns
// the exit status, always 0.
int make_services_and_start(platform::Terminal& terminal, platform::FileSystem& fs,
                            std::string platform_tail,
                            const std::function<void(Services&)>& program_entry);

}  // namespace rt
