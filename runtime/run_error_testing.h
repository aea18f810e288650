// For tests: what run error an operation raised.
#pragma once

#include <gtest/gtest.h>

#include "runtime/run_error.h"

namespace rt {

// Runs `op` and gives the number of the run error it raised, or 0 when it raised none.
template <typename Op>
int error_of(Op op) {
  try {
    op();
  } catch (const RunEnding& ending) {
    EXPECT_EQ(ending.reason, EndReason::run_error);
    return ending.error;
  }
  return 0;
}

}  // namespace rt
