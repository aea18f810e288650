/*
 * Checks file_error and is_device_failure against a table of literal results, one row per failure
 * kind and one column per operation. The static_assert beside kRows proves only that each pair has
 * exactly one number; the literals here pin which number, so a change to kRows must be matched in
 * this table. FailureKind::none has no row because file_error does not accept it.
 */
#include "runtime/textfile/file_errors.h"

#include <gtest/gtest.h>

#include <array>

#include "runtime/base/run_error.h"

namespace rt {
namespace {

// Every failure kind in every operation.
TEST(FileErrors, NumberOfEveryKindInEveryOperation) {
  // The index op picks both the operation here and the column in numbers, so the two orders must
  // change together.
  constexpr std::array kOperations = {FileOperation::open_input, FileOperation::open_output,
                                      FileOperation::create, FileOperation::read,
                                      FileOperation::write};
  struct Case {
    platform::FailureKind kind;
    // A kind that kRows does not name for an operation gets that operation's fallback: no_space is
    // 61 on write, where it is named, but 75 on read and 67 on create.
    std::array<int, 5> numbers;  // in the order of kOperations
    bool device;
  };
  using K = platform::FailureKind;
  // clang-format off
  const Case cases[] = {
      //                      open input  open output  create  read  write
      {K::not_found,          {53,        67,          53,     75,   75}, false},
      {K::path_not_found,     {76,        76,          53,     75,   75}, false},
      {K::access_refused,     {75,        75,          75,     75,   75}, false},
      {K::sharing_conflict,   {70,        70,          70,     70,   70}, false},
      {K::no_handles,         {53,        67,          67,     75,   75}, false},
      {K::directory_full,     {53,        67,          67,     75,   75}, false},
      {K::no_space,           {53,        67,          67,     75,   61}, false},
      {K::interrupted,        {53,        67,          67,     75,   75}, false},
      {K::device_timeout,     {24,        24,          24,     24,   24}, true},
      {K::device_unavailable, {68,        68,          68,     68,   68}, true},
      {K::device_not_ready,   {71,        71,          71,     71,   71}, true},
      {K::media_error,        {72,        72,          72,     72,   72}, true},
      {K::device_error,       {57,        57,          57,     57,   57}, true},
      {K::no_memory,          {7,         7,           7,      7,    7},  false},
      {K::other,              {53,        67,          67,     75,   75}, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    for (std::size_t op = 0; op < kOperations.size(); ++op) {
      // EXPECT_EQ does not stop the test, so one run reports all mismatching pairs; operation 2 in
      // a message means create.
      EXPECT_EQ(file_error(kOperations[op], c.kind), c.numbers[op])
          << "kind " << static_cast<int>(c.kind) << ", operation " << op;
    }
    // The device flag does not depend on the operation, so one check per kind is enough.
    EXPECT_EQ(is_device_failure(c.kind), c.device) << "kind " << static_cast<int>(c.kind);
  }
}

}  // namespace
}  // namespace rt
