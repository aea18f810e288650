// For tests: what run error an operation raised.
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "runtime/base/run_error.h"
#include "runtime/testing/run_ending.h"

namespace rt::kit {

// Runs `op` and gives the number of the run error it raised, or 0 when it raised none.
template <typename Op>
int error_of(Op&& op) {
  const std::optional<RunEnding> ending = ending_of(op);
  if (!ending) return 0;
  EXPECT_EQ(ending->reason, EndReason::run_error);
  return ending->error;
}

}  // namespace rt::kit
