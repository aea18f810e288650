// Waits for something another thread does, with a deadline rather than a fixed sleep.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace rt::kit {

// True once `condition` holds; false if it still does not after five seconds.
inline bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace rt::kit
