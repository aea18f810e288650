/*
 * Keeps a small drive C: and a set of devices in maps, and plays the FileSystem calls on them,
 * with failures on request. Paths become keys through key_of; an open stores a key and a position
 * under a new handle, and later calls go through that handle to the file's data. The opens, create
 * and the calls on a handle are recorded in calls_ first, so that a failed call is listed too.
 * Injected failures come next, and a call that fails that way leaves files and positions alone.
 */
#include "runtime/platform/fake_file_system.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "runtime/base/ascii_case.h"

namespace rt::platform {

FakeFileSystem::FakeFileSystem() {
  add_directory("C:\\WORK");
}

// "c:/Work//a.txt\" and "C:\WORK\A.TXT" are one key: capitals, "\" separators, no empty parts.
std::string FakeFileSystem::key_of(std::string_view path) {
  // A separator is written only when another part follows it. Runs of them thus shrink to one and
  // those at the end vanish: "C:\" becomes "C:".
  std::string key;
  bool separator = false;
  for (const char c : path) {
    if (c == '\\' || c == '/') {
      separator = true;
      continue;
    }
    if (separator) key.push_back('\\');
    separator = false;
    key.push_back(ascii_upper(c));
  }
  return key;
}

// "LPT1:" and the like share files_ with the paths, but look_up accepts only keys that begin with
// "C:", so open_read and open_write do not reach a device.
std::string FakeFileSystem::device_key(Device device) {
  if (device == Device::none) return {};
  return std::string(device_row(device).name) + ':';
}

void FakeFileSystem::set_current_directory(std::optional<std::string> directory) {
  current_directory_ = std::move(directory);
}

void FakeFileSystem::add_directory(std::string_view path) {
  std::string key = key_of(path);
  // Climbs to the root: "C:\A\B" adds itself and "C:\A", then stops at "C:", which is never stored
  // and which look_up treats on its own. The path has to begin with the drive.
  while (key.size() > 2) {
    directories_.insert(key);
    key.resize(key.find_last_of('\\'));
  }
}

void FakeFileSystem::add_file(std::string_view path, std::string_view contents, FileKind kind) {
  const std::string key = key_of(path);
  add_directory(key.substr(0, key.find_last_of('\\')));
  // Replaces a file already there, under a new id.
  files_[key] = File{std::string(contents), kind, std::string(path), next_id_++};
}

void FakeFileSystem::add_link(std::string_view path, std::string_view existing) {
  const std::string key = key_of(path);
  add_directory(key.substr(0, key.find_last_of('\\')));
  // The copy keeps the id, which makes both names the same file to a caller that compares FileIds;
  // data written later through one name does not show under the other. `existing` must be there,
  // or at() throws.
  File file = files_.at(key_of(existing));
  file.spelling = std::string(path);
  files_[key] = std::move(file);
}

void FakeFileSystem::add_link_loop(std::string_view path) {
  const std::string key = key_of(path);
  add_directory(key.substr(0, key.find_last_of('\\')));
  // The name goes into link_loops_ alone, not into files_, so exists() says false for it.
  link_loops_.insert(key);
}

void FakeFileSystem::add_device(Device device, std::string_view input) {
  files_[device_key(device)] =
      File{std::string(input), FileKind::char_device, device_key(device), next_id_++};
}

void FakeFileSystem::add_own_terminal(std::string_view path, std::string_view input) {
  add_file(path, input, FileKind::char_device);
  // Set after add_file, which stores a whole new File with the mark off.
  files_[key_of(path)].own_terminal = true;
}

bool FakeFileSystem::exists(std::string_view path) const {
  return files_.count(key_of(path)) > 0;
}

std::string FakeFileSystem::contents(std::string_view path) const {
  const auto found = files_.find(key_of(path));
  return found == files_.end() ? std::string() : found->second.data;
}

std::string FakeFileSystem::spelling(std::string_view path) const {
  const auto found = files_.find(key_of(path));
  return found == files_.end() ? std::string() : found->second.spelling;
}

std::string FakeFileSystem::device_output(Device device) const {
  const auto found = files_.find(device_key(device));
  // Input and output share one buffer and each open starts at position 0, so what is written
  // replaces the input given to add_device from its first byte.
  return found == files_.end() ? std::string() : found->second.data;
}

void FakeFileSystem::fail(Op op, FailureKind kind, unsigned skip, unsigned times) {
  rules_.push_back(Rule{op, kind, skip, times});
}

std::vector<FakeFileSystem::Call> FakeFileSystem::calls_of(Op op) const {
  std::vector<Call> chosen;
  std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(chosen),
               [op](const Call& call) { return call.op == op; });
  return chosen;
}

FailureKind FakeFileSystem::injected(Op op) {
  // Only the first rule for an operation counts, so several rules for one operation take effect
  // one after another. With skip 2 and times 1, two calls pass, the third fails and the rule is
  // gone; the next rule starts counting from the fourth call. A kAlways rule is never removed and
  // hides those after it.
  const auto rule =
      std::find_if(rules_.begin(), rules_.end(), [op](const Rule& each) { return each.op == op; });
  if (rule == rules_.end()) return FailureKind::none;
  if (rule->skip > 0) {
    --rule->skip;
    return FailureKind::none;
  }
  // Copied first, because the erase ends the rule's life.
  const FailureKind kind = rule->kind;
  if (rule->times != kAlways && --rule->times == 0) rules_.erase(rule);
  return kind;
}

std::optional<std::string> FakeFileSystem::current_directory(char drive) const {
  if (drive != 'C') return std::nullopt;
  return current_directory_;
}

FailureKind FakeFileSystem::look_up(std::string_view resolved, std::string& key) const {
  // The key is filled in whatever the result, since create needs it when the answer is not_found.
  key = key_of(resolved);
  if (key.size() < 2 || key.substr(0, 2) != "C:") return FailureKind::path_not_found;
  // key_of drops the last separator, so it has to be looked for in the name as given. The check
  // above has already returned for an empty name, for which back() is not allowed.
  const bool wants_directory = resolved.back() == '\\' || resolved.back() == '/';
  if (key == "C:" || directories_.count(key) > 0) return FailureKind::access_refused;
  const std::string parent = key.substr(0, key.find_last_of('\\'));
  // The parent must be a known folder; with a file A.TXT in C:\WORK, "C:\WORK\A.TXT\B" is
  // path_not_found, not not_found.
  if (parent != "C:" && directories_.count(parent) == 0) return FailureKind::path_not_found;
  if (link_loops_.count(key) > 0) return FailureKind::other;
  if (files_.count(key) == 0) return FailureKind::not_found;
  if (wants_directory) return FailureKind::path_not_found;  // a file used as a folder
  return FailureKind::none;
}

OpenResult FakeFileSystem::open_existing(Op op, FileName name) {
  calls_.push_back(Call{op, std::string(name.resolved), 0});
  if (const FailureKind kind = injected(op); kind != FailureKind::none) return {-1, {}, kind, {}};
  std::string key;
  if (const FailureKind kind = look_up(name.resolved, key); kind != FailureKind::none) {
    return {-1, {}, kind, {}};
  }
  const FileHandle handle = next_handle_++;
  // A handle is made only once nothing can fail any more, so failed opens leave open_handles() as
  // it was.
  handles_[handle] = Open{key, 0};
  const File& file = files_[key];
  return {handle, file.kind, FailureKind::none, FileId{0, file.id, true}, file.own_terminal};
}

OpenResult FakeFileSystem::open_read(FileName name) {
  return open_existing(Op::open_read, name);
}

OpenResult FakeFileSystem::open_write(FileName name) {
  // Opening for writing keeps the contents; a caller that wants the file shorter calls truncate.
  return open_existing(Op::open_write, name);
}

FailureKind FakeFileSystem::create(FileName name) {
  calls_.push_back(Call{Op::create, std::string(name.resolved), 0});
  if (const FailureKind kind = injected(Op::create); kind != FailureKind::none) return kind;
  std::string key;
  const FailureKind found = look_up(name.resolved, key);
  // An existing file is left as it is, as Linux leaves it.
  if (found != FailureKind::not_found) return found;
  // Reached only for not_found, so this adds a new entry. No handle is made: the caller still has
  // to open the file.
  File& file = files_[key];
  file.data.clear();
  file.kind = FileKind::regular;
  file.spelling = std::string(name.spelling);
  file.id = next_id_++;
  return FailureKind::none;
}

OpenResult FakeFileSystem::open_device(Device device, Access /*access*/, unsigned long speed) {
  const std::string key = device_key(device);
  calls_.push_back(Call{Op::open_device, key, 0});
  if (const FailureKind kind = injected(Op::open_device); kind != FailureKind::none) {
    return {-1, {}, kind, {}};
  }
  const auto found = files_.find(key);
  if (found == files_.end()) return {-1, {}, FailureKind::device_unavailable, {}};
  // Kept only for an open that succeeds; a failed one leaves the earlier speed in last_speed().
  last_speed_ = speed;
  const FileHandle handle = next_handle_++;
  handles_[handle] = Open{key, 0};
  return {handle, found->second.kind, FailureKind::none, FileId{0, found->second.id, true}};
}

bool FakeFileSystem::would_wait(FileHandle handle) {
  const Open* open = handle_of(handle);
  // Regular files never wait, whatever set_would_wait said, nor does an unknown handle.
  return would_wait_ && open != nullptr && files_[open->key].kind != FileKind::regular;
}

FakeFileSystem::Open* FakeFileSystem::handle_of(FileHandle handle) {
  const auto found = handles_.find(handle);
  return found == handles_.end() ? nullptr : &found->second;
}

TransferResult FakeFileSystem::read(FileHandle handle, std::span<char> buffer) {
  Open* open = handle_of(handle);
  calls_.push_back(Call{Op::read, open ? open->key : std::string(), buffer.size()});
  if (const FailureKind kind = injected(Op::read); kind != FailureKind::none) return {0, kind};
  if (open == nullptr) return {0, FailureKind::other};
  const std::string& data = files_[open->key].data;
  // Another handle may have truncated the file below this position. The inner min keeps the
  // subtraction from wrapping: at position 10 of 4 bytes it gives 4 - 4 = 0, the end of the file.
  std::size_t count = std::min(buffer.size(), data.size() - std::min(open->position, data.size()));
  if (read_limit_) count = std::min(count, *read_limit_);
  if (count > 0) std::memcpy(buffer.data(), data.data() + open->position, count);
  open->position += count;
  return {count, FailureKind::none};
}

TransferResult FakeFileSystem::write(FileHandle handle, std::span<const char> bytes) {
  return write_bytes(Op::write, handle, bytes);
}

TransferResult FakeFileSystem::write_within(FileHandle handle, std::span<const char> bytes,
                                            std::chrono::milliseconds /*patience*/) {
  // Goes the same way as write, but under its own Op, so it is recorded and made to fail
  // separately. No time passes here: the patience is not used.
  return write_bytes(Op::write_within, handle, bytes);
}

TransferResult FakeFileSystem::write_bytes(Op op, FileHandle handle, std::span<const char> bytes) {
  Open* open = handle_of(handle);
  calls_.push_back(Call{op, open ? open->key : std::string(), bytes.size()});
  if (const FailureKind kind = injected(op); kind != FailureKind::none) return {0, kind};
  if (open == nullptr) return {0, FailureKind::other};
  std::size_t count = bytes.size();
  bool stalled = false;
  if (stall_after_ && files_[open->key].kind != FileKind::regular) {
    // With stall_after(10), a write of 25 bytes takes 10 and stalls; the allowance is then 0 and a
    // further write of 5 takes none.
    stalled = count > *stall_after_;
    count = std::min(count, *stall_after_);
    *stall_after_ -= count;
  }
  const bool interrupt = interrupt_after_.has_value();
  // The exchange clears the limit, so only this one write is cut short.
  if (interrupt) count = std::min(count, *std::exchange(interrupt_after_, std::nullopt));
  if (space_) {
    count = std::min(count, *space_);
    *space_ -= count;
    // A full disk shows in two steps: with 5 bytes left, a write of 8 takes 5 without a failure,
    // and the next one gets no_space. An empty write still succeeds.
    if (count == 0 && !bytes.empty()) return {0, FailureKind::no_space};
  }
  std::string& data = files_[open->key].data;
  // Grows the data only when the write passes its end; bytes beyond a shorter write stay until
  // truncate cuts them off.
  if (data.size() < open->position + count) data.resize(open->position + count);
  std::memcpy(data.data() + open->position, bytes.data(), count);
  open->position += count;
  // A stalled write waits until a signal ends it; one with patience gives up.
  if (stalled && op == Op::write) return {count, FailureKind::interrupted};
  return {count, interrupt ? FailureKind::interrupted : FailureKind::none};
}

FailureKind FakeFileSystem::truncate(FileHandle handle) {
  Open* open = handle_of(handle);
  calls_.push_back(Call{Op::truncate, open ? open->key : std::string(), 0});
  if (const FailureKind kind = injected(Op::truncate); kind != FailureKind::none) return kind;
  if (open == nullptr) return FailureKind::other;
  std::string& data = files_[open->key].data;
  // Cuts at the handle's position and never lengthens: after 4 bytes written from the start of a
  // 10-byte file, 4 remain.
  if (data.size() > open->position) data.resize(open->position);
  return FailureKind::none;
}

FailureKind FakeFileSystem::close(FileHandle handle) {
  Open* open = handle_of(handle);
  calls_.push_back(Call{Op::close, open ? open->key : std::string(), 0});
  if (open == nullptr) return FailureKind::other;
  // The handle goes before the injected failure is asked for, so a close that fails on request has
  // still released it. An unknown handle returns above and uses up no rule.
  handles_.erase(handle);
  return injected(Op::close);
}

}  // namespace rt::platform
