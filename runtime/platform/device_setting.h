// What the DOS device names stand for on this machine: a device node by default, another one or
// a command that the user's environment names.
//
//   NAMELST_LPT1=/dev/usb/lp0        LPT1: (and the echo's printer) is that device
//   NAMELST_LPT1='|lp -d office'     ... is a command, which takes the bytes on its standard
//                                    input; its input ends when the channel or the echo closes
//   NAMELST_COM1=/dev/ttyUSB0        COM1: is that serial line
//
// The environment is the user's own: a command runs with /bin/sh -c as the user, and only its
// text comes from the environment; the bytes of the list or the echo reach it on its standard
// input, never on its command line.
#pragma once

#include <string>

#include "runtime/platform/devices.h"

namespace rt::platform {

struct DeviceSetting {
  std::string path;     // the device to open, when no command is set
  std::string command;  // the command's text for /bin/sh -c; empty for a device
};

// The device's variable (its row in devices.h) when it is set and not empty, else its Linux
// path; nothing for a device without either. A value that begins with "|" is a command for a
// printer; elsewhere it is a path like any other.
DeviceSetting device_setting(Device device);

// The echo's printer: PRN's setting, else LPT1's, else /dev/lp0.
DeviceSetting echo_printer_setting();

// Starts `command` with /bin/sh -c, its standard input the reading end of a new pipe, its
// standard output /dev/null (a queue's messages must not reach the screen) and its standard
// error the program's; signals the program ignores for itself (SIGPIPE, SIGXFSZ) are the
// command's to take by their defaults again. Gives the pipe's writing end (close-on-exec), or -1
// with errno set. The program does not wait for the command: it ends when its input has ended
// and it is done, also after the program has ended.
int start_command(const std::string& command);

// Opens the setting for writing: the device with `flags` added to O_WRONLY (O_NOCTTY and
// O_CLOEXEC always), or the command's pipe with O_NONBLOCK if `flags` asks for it. -1 with
// errno set when it cannot be had (ENOENT: no such device).
int open_for_writing(const DeviceSetting& setting, int flags);

}  // namespace rt::platform
