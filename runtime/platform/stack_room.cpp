#include "runtime/platform/stack_room.h"

#include <sys/auxv.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace rt::platform {

// The kernel lays out a new stack from its top down: a null pointer, then the executable's
// name (AT_EXECFN points at it), the environment and the arguments. The stack's size, from that
// top to the lowest page in use, is what the limit bounds.
std::optional<std::size_t> main_stack_room() {
  rlimit limit{};
  if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  const auto* name = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  if (name == nullptr) return std::nullopt;
  const std::uintptr_t top =
      reinterpret_cast<std::uintptr_t>(name) + std::strlen(name) + 1 + sizeof(void*);
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (here >= top) return std::nullopt;  // not on the main thread's stack
  const std::uintptr_t used = top - (here & ~(page - 1));
  return limit.rlim_cur > used ? static_cast<std::size_t>(limit.rlim_cur - used) : 0;
}

}  // namespace rt::platform
