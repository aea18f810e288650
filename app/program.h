// The program logic's entry: the argument check, the error screen and the closing banner.
#pragma once

#include "runtime/services/services.h"

namespace app {

// Runs the program logic on the given services; never returns (every path ends the run).
[[noreturn]] void program_entry(rt::Services& services);

}  // namespace app
