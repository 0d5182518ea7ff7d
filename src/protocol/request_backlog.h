// How much input waits for `work`: the reader admits each request here before
// it hands it over, and stops reading its input while the backlog is full, so
// the pipe holds the rest and the parent's writes block. Memory then stays
// flat whatever the parent sends and however slowly the requests are served.
//
// Threading: one reader thread admits; any thread releases.
#pragma once

#include <cstddef>
#include <mutex>

namespace tavrin {

class RequestBacklog {
 public:
  // At most `maxRequests` requests and `maxBytes` bytes of request lines wait
  // at once; a single request larger than `maxBytes` is admitted alone.
  RequestBacklog(std::size_t maxRequests, std::size_t maxBytes);
  ~RequestBacklog();
  RequestBacklog(const RequestBacklog&) = delete;
  RequestBacklog& operator=(const RequestBacklog&) = delete;

  // Admits a request of `bytes` when it fits now, without waiting.
  bool tryAdmit(std::size_t bytes);
  // Waits until the backlog has drained to half and the request fits, then
  // admits it; false, at once, when `input` hangs up first (its writer is
  // gone), so the end of input is noticed while requests wait.
  bool admit(std::size_t bytes, int input);
  // That many requests, of `bytes` in all, have been served.
  void release(std::size_t requests, std::size_t bytes);

 private:
  bool fits(std::size_t bytes, std::size_t requestLimit, std::size_t byteLimit) const;

  const std::size_t maxRequests_;
  const std::size_t maxBytes_;
  std::mutex mutex_;
  std::size_t requests_ = 0;
  std::size_t bytes_ = 0;
  bool readerWaits_ = false;
  int room_;  // an eventfd the reader waits on while the backlog drains
};

}  // namespace tavrin
