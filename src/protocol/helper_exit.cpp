#include "protocol/helper_exit.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>

#include "platform/platform.h"

namespace tavrin {

namespace {

constexpr int endingSignals[] = {SIGTERM, SIGINT, SIGHUP};

int signalPipe[2] = {-1, -1};

// NOTE: a signal handler may only do what is async-signal-safe: it writes
// the signal's number to a pipe, and the thread reading it does the rest.
void passOn(int signal) {
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(signal);
  [[maybe_unused]] ssize_t written = ::write(signalPipe[1], &number, 1);
  errno = saved;
}

}  // namespace

void endHelper(int signal) {
  static std::atomic<bool> ending{false};
  if (ending.exchange(true)) {
    for (;;) ::pause();
  }
  // Before the platform is there, no request has run, so nothing is held.
  if (platformInstalled() && platform().beforeExit) platform().beforeExit();
  if (signal != 0) {
    // Dies of the signal itself; it is not blocked on this thread.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    _exit(128 + signal);
  }
  _exit(0);  // at once: static destructors must not race the request still running
}

void endHelperOnSignals() {
  if (::pipe2(signalPipe, O_CLOEXEC) != 0) return;
  ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
  std::thread([] {
    unsigned char number = 0;
    while (::read(signalPipe[0], &number, 1) != 1) {
      if (errno != EINTR) return;
    }
    endHelper(number);
  }).detach();
  struct sigaction action {};
  action.sa_handler = passOn;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  // NOTE: also when whoever started us ignored them (a shell does so for
  // SIGINT in the background): a signal sent to us asks us to stop.
  for (int signal : endingSignals) sigaction(signal, &action, nullptr);
}

}  // namespace tavrin
