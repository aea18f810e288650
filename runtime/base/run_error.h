// Run-time errors and the one non-local exit that ends a run.
//
// Every service reports failure by calling raise_error, which never returns: it throws a
// RunEnding that only the run frame catches. Nothing else in the program catches it, so a
// raised error always ends the run, and RAII releases what the failed operation held.
#pragma once

#include <string_view>

namespace rt {

// The error numbers this system raises, with the names used in the code.
enum ErrorNumber : int {
  illegal_function_call = 5,
  overflow = 6,
  out_of_memory = 7,
  division_by_zero = 11,
  out_of_string_space = 14,
  string_formula_too_complex = 16,
  device_timeout = 24,
  device_fault = 25,
  out_of_paper = 27,
  bad_file_name_or_number = 52,
  file_not_found = 53,
  bad_file_mode = 54,
  file_already_open = 55,
  device_io_error = 57,
  disk_full = 61,
  input_past_end_of_file = 62,
  bad_file_name = 64,
  too_many_files = 67,
  device_unavailable = 68,
  permission_denied = 70,
  disk_not_ready = 71,
  disk_media_error = 72,
  path_file_access_error = 75,
  path_not_found = 76,
};

// ErrorTable: the message for an error number, or "Unprintable error" for a number without one.
std::string_view error_message(int number);

// Why a run is ending; decides the key prompt and what the frame writes.
enum class EndReason {
  normal,           // the program logic called end_program
  run_error,        // raise_error; `error` holds the number
  break_key,        // the break key, seen by statement_check
  signal,           // a terminating signal: ends like a break, without the key prompt
  startup_failure,  // no memory for the string space: "Out of memory", nothing else runs
};

// The value thrown to end a run. Only the run frame catches it.
struct RunEnding {
  EndReason reason;
  int error = 0;
};

// Reports error `number` (1 to 255) and ends the run; never returns.
[[noreturn]] void raise_error(int number);

// Ends the run for `reason` (not a run error); never returns.
[[noreturn]] void end_run(EndReason reason);

}  // namespace rt
