/*
 * Walks the numeric directories of a proc tree. For each process whose fd directory can be opened,
 * it reads every fd link and keeps the targets that are /dev/uinput or under /dev/input/. A
 * process with no such target is dropped before its comm is read.
 */
#include "usb_link/linux_proc_holders.hpp"

#include <dirent.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <memory>
#include <string_view>

namespace kestrav::usb_link {
namespace {

struct DirClose {
  void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirClose>;

std::optional<int> pid_of(std::string_view name) {
  int pid = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  // Rejects partial numbers, trailing text and anything not above zero, so ., .. and names such as
  // self are skipped.
  if (error != std::errc() || end != name.data() + name.size() || pid <= 0) return std::nullopt;
  return pid;
}

bool is_input_file(std::string_view target) {
  return target == uinput_path || target.starts_with("/dev/input/");
}

}  // namespace

std::vector<ProcessHolding> scan_input_holders(const std::string& root) {
  std::vector<ProcessHolding> found;
  const DirPtr processes(::opendir(root.c_str()));
  if (!processes) return found;
  while (const dirent* process = ::readdir(processes.get())) {
    const std::optional<int> pid = pid_of(process->d_name);
    if (!pid) continue;
    const std::string base = root + "/" + process->d_name;
    const DirPtr fds(::opendir((base + "/fd").c_str()));
    if (!fds) continue;  // another user's process, or gone
    ProcessHolding holding{*pid, {}, {}};
    while (const dirent* fd = ::readdir(fds.get())) {
      // fd 0 is let through here by name, because pid_of rejects zero.
      if (!pid_of(fd->d_name) && std::string_view(fd->d_name) != "0") continue;
      char target[4096];
      const ssize_t length = ::readlink((base + "/fd/" + fd->d_name).c_str(), target, sizeof target);
      // readlink does not terminate the text. A length that fills the whole buffer may be
      // truncated, so that link is skipped.
      if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) continue;
      const std::string_view text(target, static_cast<std::size_t>(length));
      if (is_input_file(text)) holding.targets.emplace_back(text);
    }
    if (holding.targets.empty()) continue;
    std::ifstream comm(base + "/comm");
    // An unreadable comm leaves the name empty, which grab_reason reports as "a process".
    std::getline(comm, holding.name);
    found.push_back(std::move(holding));
  }
  return found;
}

}  // namespace kestrav::usb_link
