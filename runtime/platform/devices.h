// The device names a program can open besides files, one row each: the name rules, the text
// file service, the Linux and the fake file system and the environment's settings all read a
// device from here (docs/devices.md describes the same rows for the user).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace rt::platform {

// A new device is a value here and a row of the table, in the same order; `none` is a file.
enum class Device : std::uint8_t { none, kybd, scrn, cons, com1, com2, lpt1, lpt2, lpt3, pipe };

enum class DeviceKind : std::uint8_t {
  console,   // the keyboard and the screen, which the console serves
  printer,   // its setting may be a command that takes the bytes
  serial,    // its speed comes after the colon; the port is set to raw bytes
  reserved,  // a name, but nothing behind it
};

// What an open of the device for reading or for writing becomes.
enum class DeviceWay : std::uint8_t {
  keys,         // lines typed at the console
  screen,       // the screen, at the current position
  node,         // a Linux device or a command, opened through the file system
  bad_mode,     // 54, "Bad file mode"
  unavailable,  // 68, "Device unavailable"
};

struct DeviceRow {
  Device device;
  std::string_view name;  // its four letters, without the colon
  DeviceKind kind;
  DeviceWay reads;
  DeviceWay writes;
  const char* linux_path;  // the node it stands for unless the variable names another; or null
  const char* variable;    // the environment's setting of it (device_setting.h); or null
};

inline constexpr std::array<DeviceRow, 9> kDevices = {{
    // clang-format off
    // device      name    kind                  reads                   writes                  Linux path     variable
    {Device::kybd, "KYBD", DeviceKind::console,  DeviceWay::keys,        DeviceWay::bad_mode,    nullptr,       nullptr},
    {Device::scrn, "SCRN", DeviceKind::console,  DeviceWay::bad_mode,    DeviceWay::screen,      nullptr,       nullptr},
    {Device::cons, "CONS", DeviceKind::console,  DeviceWay::bad_mode,    DeviceWay::screen,      nullptr,       nullptr},
    {Device::com1, "COM1", DeviceKind::serial,   DeviceWay::node,        DeviceWay::node,        "/dev/ttyS0",  "NAMELST_COM1"},
    {Device::com2, "COM2", DeviceKind::serial,   DeviceWay::node,        DeviceWay::node,        "/dev/ttyS1",  "NAMELST_COM2"},
    {Device::lpt1, "LPT1", DeviceKind::printer,  DeviceWay::bad_mode,    DeviceWay::node,        "/dev/lp0",    "NAMELST_LPT1"},
    {Device::lpt2, "LPT2", DeviceKind::printer,  DeviceWay::bad_mode,    DeviceWay::node,        "/dev/lp1",    "NAMELST_LPT2"},
    {Device::lpt3, "LPT3", DeviceKind::printer,  DeviceWay::bad_mode,    DeviceWay::node,        "/dev/lp2",    "NAMELST_LPT3"},
    {Device::pipe, "PIPE", DeviceKind::reserved, DeviceWay::unavailable, DeviceWay::unavailable, nullptr,       nullptr},
    // clang-format on
}};

// The row of a device; not for Device::none.
constexpr const DeviceRow& device_row(Device device) {
  return kDevices[static_cast<std::size_t>(device) - 1];
}

// Row i is the enum's value i + 1.
constexpr bool rows_follow_the_enum() {
  for (std::size_t i = 0; i < kDevices.size(); ++i) {
    if (static_cast<std::size_t>(kDevices[i].device) != i + 1) return false;
  }
  return true;
}
static_assert(rows_follow_the_enum(), "one row for each device, in the enum's order");

}  // namespace rt::platform
