// The scan of the index file: the progress screen, the list file and the line rules.
#pragma once

#include "runtime/services/services.h"

namespace app {

// Reads the index file `argument`.IDX to its end and writes one list line per data line to
// name.lst. Returns only at the end of the index; every failure ends the run.
void scan_index(rt::Services& services, const rt::StrValue& argument);

}  // namespace app
