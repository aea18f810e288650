// Console options for tests: the waits for the terminal's answers and the prompt kept short.
#pragma once

#include <chrono>

#include "runtime/console/console.h"

namespace rt::kit {

inline ConsoleOptions quick_options() {
  ConsoleOptions options;
  options.cursor_timeout = std::chrono::milliseconds(50);
  options.cursor_answer_limit = std::chrono::milliseconds(100);
  options.prompt_pause = std::chrono::milliseconds(20);
  return options;
}

}  // namespace rt::kit
