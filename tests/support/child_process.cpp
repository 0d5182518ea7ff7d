/*
 * Starts a program with pipes for its standard streams and holds the other ends. Input is written
 * without blocking; when that pipe is full, write polls both directions and stores arriving output
 * in pending_, from which readLine later cuts its lines. The exit status can be collected just
 * once, so waitForExit keeps it, and the destructor kills the child only if it has not been
 * collected. Two helpers give tests the path of a built program and a temporary file.
 */
#include "support/child_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves it to the program to declare this; passing it on gives the child the environment of
// the tests.
extern char** environ;

namespace tavrin::testing {

namespace {

using Clock = std::chrono::steady_clock;

// A deadline already past gives 0, because poll takes a negative timeout as waiting for ever.
int remainingMilliseconds(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

Clock::time_point deadlineIn(double seconds) {
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
  int in[2], out[2], err[2];
  // Close-on-exec keeps these descriptors out of the child, while the copies made by dup2 stay
  // open there. A child that inherited in[1] would hold its own input open and never see it end.
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // There is no search of PATH, so argv[0] must be a path. The error number is the return value;
  // errno is not used.
  int failed = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
  // The child's ends are closed next: as long as the parent held out[1], the end of the output
  // could not be seen.
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  input_ = in[1];
  output_ = out[0];
  error_ = err[0];
  // offer relies on EAGAIN to notice a full pipe. The output end stays blocking, so it is read
  // only after poll has reported it.
  fcntl(input_, F_SETFL, O_NONBLOCK);
  if (failed) throw std::runtime_error("cannot start " + argv[0]);
  // Writing to a child that has ended then fails with EPIPE, which offer turns into an exception,
  // instead of killing the test process.
  std::signal(SIGPIPE, SIG_IGN);
}

ChildProcess::~ChildProcess() {
  // Once the status has been collected the system may give the pid to another process, so no
  // signal is sent then.
  if (!exited_) {
    ::kill(pid_, SIGKILL);
    waitForExit(5);
  }
  for (int fd : {input_, output_, error_}) {
    if (fd >= 0) ::close(fd);
  }
}

void ChildProcess::write(const std::string& bytes) {
  // The helper stops reading while its requests wait, and they wait while
  // their replies fill the output pipe: what it writes meanwhile is kept for
  // readLine, so a long batch cannot deadlock the two.
  for (std::size_t done = 0; done < bytes.size();) {
    done += offer(std::string_view(bytes).substr(done));
    if (done == bytes.size()) break;
    pollfd fds[2] = {{input_, POLLOUT, 0}, {output_, POLLIN, 0}};
    // After an interrupted poll both revents are still 0, so the loop simply tries again.
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) throw std::runtime_error("poll");
    if (fds[0].revents & (POLLERR | POLLHUP)) throw std::runtime_error("the helper stopped reading");
    if (fds[1].revents & (POLLIN | POLLHUP)) readAvailableOutput();
  }
}

std::size_t ChildProcess::offer(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(input_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    if (n < 0) throw std::runtime_error("the helper stopped reading");
    done += static_cast<std::size_t>(n);
  }
  return done;
}

bool ChildProcess::readAvailableOutput() {
  char buffer[65536];
  ssize_t got = ::read(output_, buffer, sizeof buffer);
  // Both the end of the output and an error count as nothing read.
  if (got <= 0) return false;
  pending_.append(buffer, static_cast<std::size_t>(got));
  return true;
}

void ChildProcess::closeInput() {
  ::close(input_);
  // Keeps the destructor from closing a number that may by then belong to another file.
  input_ = -1;
}

std::optional<std::string> ChildProcess::readLine(double timeoutSeconds) {
  auto deadline = deadlineIn(timeoutSeconds);
  for (;;) {
    // Lines already stored are returned without polling. With "a\nb\nc" pending, two calls return
    // a and b and move consumed_ to 4; the third erases those four bytes and waits for the rest of
    // c.
    if (auto end = pending_.find('\n', consumed_); end != std::string::npos) {
      std::string line = pending_.substr(consumed_, end - consumed_);
      consumed_ = end + 1;
      return line;
    }
    pending_.erase(0, consumed_);
    consumed_ = 0;
    pollfd fd{output_, POLLIN, 0};
    if (::poll(&fd, 1, remainingMilliseconds(deadline)) <= 0) return std::nullopt;
    if (!readAvailableOutput()) return std::nullopt;
  }
}

std::optional<int> ChildProcess::waitForExit(double timeoutSeconds) {
  auto deadline = deadlineIn(timeoutSeconds);
  while (!exited_) {
    pid_t done = ::waitpid(pid_, &status_, WNOHANG);
    if (done == pid_) {
      exited_ = true;
      break;
    }
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // A child ended by a signal reports as a shell would: SIGKILL, 9, gives 137.
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
}

std::string ChildProcess::standardError() {
  std::string text;
  char buffer[4096];
  // Without this the last read would block if some process still held the other end open.
  fcntl(error_, F_SETFL, O_NONBLOCK);
  for (ssize_t got; (got = ::read(error_, buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(got));
  return text;
}

std::string builtProgram(const std::string& name) { return std::string(TAVRIN_PROGRAM_DIR) + "/" + name; }

std::string temporaryFile(const std::string& contents) {
  // An array, not a pointer to a literal, because mkstemp writes the chosen name over the X's.
  char path[] = "/tmp/tavrin-test-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) throw std::runtime_error("mkstemp");
  if (::write(fd, contents.data(), contents.size()) != static_cast<ssize_t>(contents.size())) {
    throw std::runtime_error("write");
  }
  ::close(fd);
  return path;
}

}  // namespace tavrin::testing
