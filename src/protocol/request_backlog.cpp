#include "protocol/request_backlog.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace tavrin {

RequestBacklog::RequestBacklog(std::size_t maxRequests, std::size_t maxBytes)
    : maxRequests_(maxRequests), maxBytes_(maxBytes), room_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

RequestBacklog::~RequestBacklog() {
  if (room_ >= 0) ::close(room_);
}

bool RequestBacklog::fits(std::size_t bytes, std::size_t requestLimit, std::size_t byteLimit) const {
  return requests_ == 0 || (requests_ < requestLimit && bytes_ + bytes <= byteLimit);
}

bool RequestBacklog::tryAdmit(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  if (!fits(bytes, maxRequests_, maxBytes_)) return false;
  ++requests_;
  bytes_ += bytes;
  return true;
}

bool RequestBacklog::admit(std::size_t bytes, int input) {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      // Waiting for half the room, not for one place, wakes the reader once
      // per half a backlog rather than once per request served.
      if (fits(bytes, maxRequests_ / 2 + 1, maxBytes_ / 2 + bytes)) {
        readerWaits_ = false;
        ++requests_;
        bytes_ += bytes;
        return true;
      }
      readerWaits_ = true;
    }
    // NOTE: a pipe reports POLLHUP once its writer is gone, a socket POLLRDHUP
    // once its peer shut down writing; neither waits for the unread data.
    pollfd fds[2] = {{input, POLLRDHUP, 0}, {room_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (fds[0].revents != 0) return false;
    std::uint64_t count;
    while (::read(room_, &count, sizeof count) < 0 && errno == EINTR) {
    }
  }
}

void RequestBacklog::release(std::size_t requests, std::size_t bytes) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    requests_ -= requests;
    bytes_ -= bytes;
    wake = readerWaits_ && fits(0, maxRequests_ / 2 + 1, maxBytes_ / 2);
    if (wake) readerWaits_ = false;
  }
  if (wake) {
    const std::uint64_t one = 1;
    while (::write(room_, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }
}

}  // namespace tavrin
