#include "runtime/services.h"

#include <optional>
#include <utility>

namespace rt {

int make_services_and_start(platform::Terminal& terminal, platform::FileSystem& fs,
                            std::string platform_tail,
                            const std::function<void(Services&)>& program_entry) {
  // The string space is made first and so outlives every value the services hold.
  std::optional<StringSpace> string_space;
  Services services(terminal, fs, std::move(platform_tail));
  CloseDownList close_down;
  close_down.add([&services] { services.files().close_all(); });
  return start_services(
      services.console(), close_down, [&string_space] { string_space.emplace(); },
      [&] { program_entry(services); });
}

}  // namespace rt
