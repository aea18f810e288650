/*
 * Looks up message texts by error number in one constant table, and throws the RunEnding values
 * that unwind a run. The two halves are independent: raise_error never consults the table, so a
 * number without a row is thrown unchanged and gets the fallback text only when error_message is
 * asked.
 */
#include "runtime/base/run_error.h"

#include <array>
#include <utility>

namespace rt {

namespace {

struct ErrorEntry {
  int number;
  std::string_view message;
};

// The array's length is deduced from the rows, and the lookup does not depend on their order.
constexpr std::array kErrorTable{
    ErrorEntry{illegal_function_call, "Illegal function call"},
    ErrorEntry{overflow, "Overflow"},
    ErrorEntry{out_of_memory, "Out of memory"},
    ErrorEntry{division_by_zero, "Division by zero"},
    ErrorEntry{out_of_string_space, "Out of string space"},
    ErrorEntry{string_formula_too_complex, "String formula too complex"},
    ErrorEntry{device_timeout, "Device timeout"},
    ErrorEntry{device_fault, "Device fault"},
    ErrorEntry{out_of_paper, "Out of paper"},
    ErrorEntry{bad_file_name_or_number, "Bad file name or number"},
    ErrorEntry{file_not_found, "File not found"},
    ErrorEntry{bad_file_mode, "Bad file mode"},
    ErrorEntry{file_already_open, "File already open"},
    ErrorEntry{device_io_error, "Device I/O error"},
    ErrorEntry{disk_full, "Disk full"},
    ErrorEntry{input_past_end_of_file, "Input past end of file"},
    ErrorEntry{bad_file_name, "Bad file name"},
    ErrorEntry{too_many_files, "Too many files"},
    ErrorEntry{device_unavailable, "Device unavailable"},
    ErrorEntry{permission_denied, "Permission denied"},
    ErrorEntry{disk_not_ready, "Disk not ready"},
    ErrorEntry{disk_media_error, "Disk-media error"},
    ErrorEntry{path_file_access_error, "Path/File access error"},
    ErrorEntry{path_not_found, "Path not found"},
};

}  // namespace

// Scans linearly for the number; the returned view points at a string literal, so it never
// dangles.
std::string_view error_message(int number) {
  for (const ErrorEntry& entry : kErrorTable) {
    if (entry.number == number) return entry.message;
  }
  return "Unprintable error";
}

void raise_error(int number) {
  throw RunEnding{EndReason::run_error, number};
}

void end_run(EndReason reason) {
  // Zero matches no row: error_message(0) would give "Unprintable error".
  throw RunEnding{reason, 0};
}

}  // namespace rt
