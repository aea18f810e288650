// The run frame: how every run starts and the one way every run ends.
//
// raise_error, a break, a terminating signal and end_program all throw a RunEnding; the frame
// here is the only place that catches it. It then writes what the end reason asks for (the
// error report, "*Break*"), runs the close-down list, shows the key prompt after an error or a
// break when both standard streams are the console, and gives the console back. The exit
// status is 0 for every end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/base/run_error.h"
#include "runtime/console/console.h"

namespace rt {

// The services' close-down steps, run in the order they were added at every end of a run.
class CloseDownList {
 public:
  void add(std::function<void()> step) { steps_.push_back(std::move(step)); }
  // Runs the steps not yet finished. A step that raises stays unfinished and the error goes on
  // to the caller; the next call starts again with that step, which must by then have released
  // whatever failed (as the file service releases a channel it could not close).
  void run();
  std::size_t size() const { return steps_.size(); }

 private:
  std::vector<std::function<void()>> steps_;
  std::size_t next_ = 0;
};

// The start-up failure's message.
inline constexpr std::string_view kOutOfMemory = "Out of memory";

// The program logic's normal end; never returns.
[[noreturn]] inline void end_program() {
  end_run(EndReason::normal);
}

// "0002:4C0C": the high and the low half of a statement place in upper-case hexadecimal.
std::string format_place(std::uint32_t place);

// The text of the error report line for `error` raised during statement `place`, without the
// line ends around it.
std::string error_report(int error, std::uint32_t place);

// The run frame, from the outside in: make_services_and_start (services.h) makes the console
// and the services and calls start_services, which sets them up and calls run_to_end, which
// runs the program logic.

// The innermost frame: runs `program_logic` and then the end of the run, whatever ends it.
// Returns the exit status:
// always 0. The console is given back on every path, also when something other than a
// RunEnding escapes (which is then passed on).
int run_to_end(Console& console, CloseDownList& close_down,
               const std::function<void()>& program_logic);

// The whole run. The caller has made the console (which noted whether the standard streams are
// the console) and registered the services' close-down steps. In order: the floating-point
// environment; `set_aside_storage` (the string space and the working storage: std::bad_alloc
// there ends the run with "Out of memory" and nothing else); the break check armed; the
// program logic, whose variables start at 0 and empty. The screen is taken by its first
// operation. Returns the exit status, always 0.
int start_services(Console& console, CloseDownList& close_down,
                   const std::function<void()>& set_aside_storage,
                   const std::function<void()>& program_logic);

}  // namespace rt
