// How much further the main thread's stack may grow under the process's stack limit.
#pragma once

#include <cstddef>
#include <optional>

namespace rt::platform {

// The bytes by which the main thread's stack may still grow below the caller's frame before
// the stack limit (RLIMIT_STACK) stops it with SIGSEGV; nothing when the stack has no limit or
// its top cannot be found. Call on the main thread.
std::optional<std::size_t> main_stack_room();

}  // namespace rt::platform
