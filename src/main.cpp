// tavrin-screen: the desktop's eyes and hands for the assistant app, spoken
// to over standard input and output, one JSON object per line.
//
// This file is all that runs until the parent sends its first byte: it says
// ready and waits. The helper itself, with the three dozen libraries of the
// desktop it drives (X11, GLib, ICU, TurboJPEG), is a module beside this
// program, loaded then: starting costs what a bare program costs, and a
// helper that nobody has asked anything yet stays small. Requests sent
// meanwhile wait in the pipe and are all answered.
#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <initializer_list>
#include <csignal>
#include <cstring>

#include "desktop/linux_helper_module.h"

namespace {

constexpr char readyLine[] = "{\"event\":\"ready\"}\n";

// Exit status when the module beside the program cannot be loaded: the
// install is broken, as when a shared library is missing.
constexpr int moduleMissing = 127;

bool writeAll(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// Waits, without reading it, until input is there; false when the input
// ended (or cannot be read) without any.
bool inputArrives() {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  for (;;) {
    int ready = ::poll(&input, 1, -1);
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0 && (input.revents & POLLIN) != 0;
  }
}

// The module's path: in this program's own folder, never looked up on a
// search path that the environment could change.
bool modulePath(char (&path)[PATH_MAX]) {
  ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return false;
  path[length] = '\0';
  char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return false;
  std::size_t folder = static_cast<std::size_t>(slash - path) + 1;
  if (folder + sizeof tavrin::linuxHelperModuleName > sizeof path) return false;
  std::memcpy(path + folder, tavrin::linuxHelperModuleName, sizeof tavrin::linuxHelperModuleName);
  return true;
}

}  // namespace

int main() {
  // Ended by these as the helper is, even when whoever started us ignored
  // them (a shell does so for SIGINT in the background); a parent that stops
  // reading makes the write fail rather than end us.
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) std::signal(signal, SIG_DFL);
  std::signal(SIGPIPE, SIG_IGN);
  if (!writeAll(STDOUT_FILENO, readyLine, sizeof readyLine - 1)) return 0;
  if (!inputArrives()) return 0;

  char path[PATH_MAX];
  if (!modulePath(path)) return moduleMissing;
  void* module = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) return moduleMissing;
  auto serve = reinterpret_cast<tavrin::LinuxHelperEntry>(::dlsym(module, tavrin::linuxHelperEntryName));
  if (serve == nullptr) return moduleMissing;
  serve();
  return 0;
}
