// namelst: turns an index file into a plain list of names.
#include <cstdlib>
#include <span>

#include "app/program.h"
#include "runtime/platform/file_system_posix.h"
#include "runtime/platform/terminal.h"
#include "runtime/services.h"

int main(int argc, char** argv) {
  const std::span<const char* const> arguments(argv + 1, static_cast<std::size_t>(argc - 1));
  rt::platform::open_missing_standard_streams();
  auto terminal = rt::platform::make_posix_terminal();
  rt::PosixFileSystem file_system;
  const int status = rt::run_with_services(*terminal, file_system,
                                           rt::tail_from_arguments(arguments), app::program_entry);
  std::exit(status);
}
