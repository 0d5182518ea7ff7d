/*
 * Sends the program's output into a pipe and reads it back as lines. The first read creates the
 * pipe, so exchange begins with takeOutputLines, which also drops older lines. It then feeds in
 * the requests, waits for the queue and after it for the output, and parses what arrived.
 */
#include "support/output_capture.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

#include "protocol/emit.h"
#include "protocol/message_loop.h"

namespace tavrin::testing {

namespace {

int readEnd() {
  static const int fd = [] {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) std::abort();
    // exchange reads only after the output is finished, so its replies have to fit in the pipe.
    fcntl(ends[0], F_SETPIPE_SZ, 1 << 20);
    fcntl(ends[0], F_SETFL, O_NONBLOCK);
    setOutputDescriptor(ends[1]);
    return ends[0];
  }();
  return fd;
}

}  // namespace

std::vector<std::string> takeOutputLines() {
  static std::mutex mutex;
  // Holds the start of a line whose line feed has not arrived yet, for the next call to complete.
  static std::string partial;
  std::lock_guard lock(mutex);
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(readEnd(), buffer, sizeof buffer);
    if (got <= 0) break;
    partial.append(buffer, static_cast<std::size_t>(got));
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = partial.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(partial.substr(start, end - start));
  }
  partial.erase(0, start);
  return lines;
}

std::vector<Json> exchange(const std::vector<std::string>& requestLines) {
  takeOutputLines();
  for (const std::string& line : requestLines) acceptLine(line);
  work().drain();
  waitForOutput();
  std::vector<Json> replies;
  for (const std::string& line : takeOutputLines()) replies.push_back(Json::parse(line));
  return replies;
}

}  // namespace tavrin::testing
