#include "protocol/output_lines.h"

#include <cerrno>
#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>

#include <pthread.h>
#include <sys/uio.h>
#include <unistd.h>

namespace tavrin {

namespace {

// What a thread that hands lines over may leave unwritten before it waits.
constexpr std::size_t maxUnwrittenBytes = 1 << 20;
// What lines given for the next write gather before they go anyway: a pipe's
// worth, one write of the parent's.
constexpr std::size_t linesBeforeNextBytes = 64 << 10;

struct Output {
  std::mutex lock;  // the output lock: orders the lines, held only to give or take them
  std::string unwritten;  // whole lines, each with its line feed
  bool writing = false;   // a thread writes; it takes `unwritten` too before it stops
  bool outputThreadStarted = false;
  std::condition_variable linesHandedOver;  // the output thread waits on it
  std::condition_variable written;          // those waiting for room or for the output
  int fd = STDOUT_FILENO;
  std::function<void()> whenReaderGone;
};

// NOTE: never destroyed: the output thread may still wait on it while the
// process ends.
Output& output() {
  static Output& state = *new Output;
  return state;
}

// The bytes of each part in order, in one system call where the pipe takes
// them whole; a short write goes on from where it stopped. False when nobody
// reads the other end any more.
bool writeAll(int fd, std::initializer_list<std::string_view> bytes) {
  iovec parts[2];
  int left = 0;
  for (std::string_view part : bytes) parts[left++] = {const_cast<char*>(part.data()), part.size()};
  iovec* next = parts;
  while (left > 0) {
    ssize_t written = ::writev(fd, next, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno != EPIPE;
    }
    auto done = static_cast<std::size_t>(written);
    while (left > 0 && done >= next->iov_len) {
      done -= next->iov_len;
      ++next;
      --left;
    }
    if (left > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + done;
      next->iov_len -= done;
    }
  }
  return true;
}

// Writes `first` (when not empty) and then until nothing is left unwritten,
// taking all that waits for each call. The caller has set `writing` and
// holds `held`, as it does after.
void writeUnwritten(Output& out, std::unique_lock<std::mutex>& held, std::string_view first = {}) {
  bool readerGone = false;
  if (!first.empty()) {
    held.unlock();
    readerGone = !writeAll(out.fd, {first, "\n"});
    held.lock();
  }
  while (!out.unwritten.empty() && !readerGone) {
    std::string batch = std::move(out.unwritten);
    out.unwritten.clear();
    held.unlock();
    readerGone = !writeAll(out.fd, {batch});
    held.lock();
    out.written.notify_all();
  }
  if (readerGone) out.unwritten.clear();
  out.writing = false;
  out.written.notify_all();
  if (readerGone && out.whenReaderGone) {
    held.unlock();
    out.whenReaderGone();
    held.lock();
  }
}

void give(Output& out, std::string_view json) {
  out.unwritten.append(json);
  out.unwritten.push_back('\n');
}

void serveOutput() {
  Output& out = output();
  std::unique_lock held(out.lock);
  for (;;) {
    out.linesHandedOver.wait(held, [&] { return !out.unwritten.empty() && !out.writing; });
    out.writing = true;
    writeUnwritten(out, held);
  }
}

void wakeOutputThread(Output& out) {
  if (!out.outputThreadStarted) {
    out.outputThreadStarted = true;
    std::thread thread(serveOutput);
    pthread_setname_np(thread.native_handle(), "output");
    thread.detach();
  }
  out.linesHandedOver.notify_one();
}

// Gives the line for the output thread, and wakes it once `wakeAt` bytes wait
// and no write is under way.
void giveToOutputThread(std::string_view json, std::size_t wakeAt) {
  Output& out = output();
  std::unique_lock held(out.lock);
  out.written.wait(held, [&] { return out.unwritten.size() < maxUnwrittenBytes; });
  give(out, json);
  if (!out.writing && out.unwritten.size() >= wakeAt) wakeOutputThread(out);
}

}  // namespace

void writeLine(std::string_view json) {
  Output& out = output();
  std::unique_lock held(out.lock);
  // Another thread's write is stuck on a parent that does not read: the
  // line waits for room, as it would at a full pipe, or every later reply
  // and event would pile up here without end.
  out.written.wait(held, [&] { return !out.writing || out.unwritten.size() < maxUnwrittenBytes; });
  if (out.writing) return give(out, json);
  out.writing = true;
  if (!out.unwritten.empty()) {
    // Lines handed over before it, the output thread not yet awake.
    give(out, json);
    return writeUnwritten(out, held);
  }
  // Nothing waits before it: the line goes out from where it is, without a
  // copy (a picture's reply is a megabyte or more).
  writeUnwritten(out, held, json);
}

void handOverLine(std::string_view json) { giveToOutputThread(json, 0); }

void giveLineBeforeNext(std::string_view json) { giveToOutputThread(json, linesBeforeNextBytes); }

void waitForOutput() {
  Output& out = output();
  std::unique_lock held(out.lock);
  out.written.wait(held, [&] { return out.unwritten.empty() && !out.writing; });
}

void onOutputReaderGone(std::function<void()> action) { output().whenReaderGone = std::move(action); }

void setOutputDescriptor(int fd) { output().fd = fd; }

}  // namespace tavrin
