// namelst: turns an index file into a plain list of names.
#include <cstddef>
#include <span>

#include "app/program.h"
#include "runtime/platform/file_system_posix.h"
#include "runtime/platform/terminal.h"
#include "runtime/services.h"

int main(int argc, char** argv) {
  // The arguments after the program's name; a program started with no name at all has none.
  const std::span<const char* const> arguments =
      argc > 1 ? std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1))
               : std::span<const char* const>();
  rt::platform::open_missing_standard_streams();
  auto terminal = rt::platform::make_posix_terminal();
  rt::PosixFileSystem file_system;
  return rt::run_with_services(*terminal, file_system, rt::tail_from_arguments(arguments),
                               app::program_entry);
}
