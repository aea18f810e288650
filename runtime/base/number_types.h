// The two number types of the program logic.
#pragma once

#include <cstdint>

namespace rt {

using Single = float;
using Int16 = std::int16_t;

}  // namespace rt
