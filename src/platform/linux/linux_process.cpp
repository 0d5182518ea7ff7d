#include "platform/linux/linux_process.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <utility>

namespace tavrin {

namespace {

std::string procPath(std::int32_t pid, const char* entry) {
  return "/proc/" + std::to_string(pid) + "/" + entry;
}

}  // namespace

bool isLiveProcess(std::int32_t pid) {
  if (pid < 1) return false;
  std::ifstream status(procPath(pid, "status"));
  std::optional<char> state;
  std::optional<std::int32_t> threadGroup;
  for (std::string line; std::getline(status, line);) {
    std::string_view field = line;
    if (field.starts_with("State:")) {
      field.remove_prefix(6);
      std::size_t at = field.find_first_not_of(" \t");
      if (at != std::string_view::npos) state = field[at];
    } else if (field.starts_with("Tgid:")) {
      threadGroup = std::atoi(line.c_str() + 5);
    }
  }
  // NOTE: /proc also answers for thread ids that it does not list.
  return state && *state != 'Z' && *state != 'X' && threadGroup == pid;
}

std::optional<std::string> executablePath(std::int32_t pid) {
  std::string target(4096, '\0');
  ssize_t length = readlink(procPath(pid, "exe").c_str(), target.data(), target.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return std::nullopt;
  target.resize(static_cast<std::size_t>(length));
  // NOTE: the kernel marks a file replaced since the process started (an
  // upgraded package) with this suffix; the path is still the app's.
  constexpr std::string_view replaced = " (deleted)";
  if (target.ends_with(replaced)) target.resize(target.size() - replaced.size());
  return target;
}

std::optional<std::string> scriptPath(std::int32_t pid) {
  std::ifstream file(procPath(pid, "cmdline"), std::ios::binary);
  std::string argument;
  bool program = true;
  while (std::getline(file, argument, '\0')) {
    if (std::exchange(program, false) || argument.starts_with('-')) continue;
    // A relative path is the process's own working directory's.
    const std::filesystem::path path =
        argument.starts_with('/') ? std::filesystem::path(argument) : std::filesystem::path(procPath(pid, "cwd")) / argument;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    return argument;
  }
  return std::nullopt;
}

}  // namespace tavrin
