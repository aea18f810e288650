#include "runtime/services/services.h"

#include <memory>
#include <optional>
#include <utility>

namespace rt {

int make_services_and_start(platform::Terminal& terminal, platform::FileSystem& fs,
                            std::string platform_tail,
                            const std::function<void(Services&)>& program_entry) {
  // The string space is made first and so outlives every value the services hold.
  std::optional<StringSpace> string_space;
  // Off the stack: the screen, the type-ahead and the channel table are some 16 KiB, which a
  // small stack limit would not leave for the run itself. Without the memory, the bad_alloc
  // reaches the caller, for which that is the start-up failure.
  const std::unique_ptr<Services> services =
      std::make_unique<Services>(terminal, fs, std::move(platform_tail));
  CloseDownList close_down;
  close_down.add([&services] { services->files().close_all(); });
  return start_services(
      services->console(), close_down, [&string_space] { string_space.emplace(); },
      [&] { program_entry(*services); });
}

}  // namespace rt
