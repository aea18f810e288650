// A console for a bare TextFile: it records the calls and can end the run on request.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "runtime/base/run_error.h"
#include "runtime/textfile/textfile.h"

namespace rt::kit {

class RecordingFileHooks : public TextFileHooks {
 public:
  void before_wait() override {
    ++waits;
    if (on_wait) on_wait();
  }
  void interrupted() override {
    ++interruptions;
    if (end_on_interrupt) end_run(EndReason::signal);
  }
  // The typed keys in order; Enter once they are used up.
  int read_key() override {
    return next_key < keys.size() ? static_cast<unsigned char>(keys[next_key++]) : '\r';
  }
  void write_screen(std::string_view bytes) override { screen += bytes; }
  void before_block() override {
    if (++blocks == signal_at_block) end_run(EndReason::signal);
  }
  void blocking(bool on) override {
    if (on) ++blocking_calls;
    in_blocking = on;
  }
  // The own terminal's bytes: `typed` in order, then the keyboard is gone.
  bool keys_watched() override { return watching_keys; }
  int read_typed_byte() override {
    return next_typed < typed.size() ? static_cast<unsigned char>(typed[next_typed++]) : -1;
  }
  bool end_requested() override {
    ++end_requests_asked;
    return end_requested_from_call > 0 && end_requests_asked >= end_requested_from_call;
  }

  int waits = 0;
  std::function<void()> on_wait;
  int interruptions = 0;
  bool end_on_interrupt = false;
  int blocks = 0;
  int signal_at_block = 0;  // a terminating signal is pending from this block on; 0: none
  int blocking_calls = 0;
  bool in_blocking = false;
  std::string keys;
  std::size_t next_key = 0;
  bool watching_keys = false;
  std::string typed;
  std::size_t next_typed = 0;
  int end_requests_asked = 0;
  int end_requested_from_call = 0;  // end_requested is true from this call on; 0: never
  std::string screen;
};

}  // namespace rt::kit
