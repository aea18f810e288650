// How an operation ended the run, if it did.
#pragma once

#include <optional>

#include "runtime/base/run_error.h"

namespace rt::kit {

// Runs `op`; how it ended the run, or nullopt when it returned.
template <typename Op>
std::optional<RunEnding> ending_of(Op&& op) {
  try {
    op();
  } catch (const RunEnding& ending) {
    return ending;
  }
  return std::nullopt;
}

}  // namespace rt::kit
