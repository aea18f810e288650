// A console for a bare TextScreen: it records what the screen asks of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/base/run_error.h"
#include "runtime/screen/text_screen.h"

namespace rt::kit {

class RecordingScreenHooks : public ScreenHooks {
 public:
  std::optional<Position> cursor;  // what take_screen reports; none: the top left
  int fail_echo_at = -1;           // the echo with this index, and every one after, raises 27
  int takes = 0;
  int bells = 0;
  int changes = 0;
  std::string echoed;
  std::string stream;  // what the redirected standard output wrote out

  std::optional<Position> take_screen() override {
    ++takes;
    return cursor;
  }
  void bell() override { ++bells; }
  void echo_byte(std::uint8_t byte) override {
    if (static_cast<int>(echoed.size()) == fail_echo_at) raise_error(out_of_paper);
    echoed += static_cast<char>(byte);
  }
  void write_stdout(std::string_view bytes) override { stream += bytes; }
  void screen_changed() override { ++changes; }
};

}  // namespace rt::kit
