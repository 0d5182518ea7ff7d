#include "protocol/message_loop.h"

#include <cerrno>
#include <csignal>
#include <latch>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <malloc.h>
#include <unistd.h>

#include "base/helper_error.h"
#include "input/event_posting.h"
#include "platform/platform.h"
#include "platform/platform_error.h"
#include "protocol/dispatcher.h"
#include "protocol/emit.h"
#include "protocol/helper_exit.h"
#include "protocol/output_lines.h"
#include "protocol/request_backlog.h"
#include "protocol/request_id.h"
#include "protocol/request_parsing.h"

namespace tavrin {

SerialQueue& work() {
  static SerialQueue queue("app.tavrin.screen.work");
  return queue;
}

namespace {

// An error reply always has a line: it holds a text and the request's id,
// and an id read from JSON holds no number that JSON cannot carry.
std::string errorLine(const Json& id, std::string_view idText, const std::string& error) {
  return compactJson({{"id", id}, {"ok", false}, {"error", error}}, idText).value();
}

// The reply's `error` text for whatever a branch threw.
std::string errorText(std::exception_ptr thrown) {
  try {
    std::rethrow_exception(thrown);
  } catch (const HelperError& error) {
    return error.description();
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "The request failed for an unknown reason.";
  }
}

// A request as read from its line, its reply not begun.
struct ReadRequest {
  Json request;  // null when it nests too deeply to be handled
  Json id;
  std::string idText;  // the id as written, for a number
  bool answeredAtOnce = false;
};

// What `work` turns to once a reply is ready, which decides how it leaves.
enum class NextOnWork { nothing, instantReply, otherWork };

NextOnWork nextOnWork() { return work().hasWaitingTasks() ? NextOnWork::otherWork : NextOnWork::nothing; }

void giveReply(std::string_view line, NextOnWork next) {
  switch (next) {
    case NextOnWork::nothing:
      // The parent waits for this very reply: it is written here, at once.
      return writeLine(line);
    case NextOnWork::instantReply:
      // The next reply follows within microseconds; the two leave together.
      return giveLineBeforeNext(line);
    case NextOnWork::otherWork:
      // The next request starts at once, and the output thread writes this
      // reply meanwhile, with any that pile up behind it, in one write.
      return handOverLine(line);
  }
}

std::optional<ReadRequest> readRequest(std::string_view line) {
  std::optional<Json> request = parseRequest(line);
  if (!request) return std::nullopt;
  static const Json absentId;
  auto idEntry = request->find("id");
  const Json& id = idEntry == request->end() ? absentId : *idEntry;
  ReadRequest read;
  // A number goes back as written; one too large for a double stays null,
  // which every JSON reader takes. An integer other than 0 has one way to be
  // written, which the reply writes anyway (-0 is the one that reads as
  // another).
  const bool writtenOneWay = id.is_number_integer() && id != 0;
  if (id.is_number() && !writtenOneWay) read.idText = idNumberText(line).value_or("");
  if (nestsDeeperThan(*request, maxRequestDepth)) {
    // The id goes back only when it can be written; the reply's place in the
    // order still tells the parent which request it answers.
    if (!nestsDeeperThan(id, maxRequestDepth - 1)) read.id = id;
    read.answeredAtOnce = true;
    return read;
  }
  read.id = id;
  read.answeredAtOnce = answeredAtOnce(*request);
  read.request = std::move(*request);
  return read;
}

std::string replyLine(const ReadRequest& read) {
  if (read.request.is_null()) return errorLine(read.id, read.idText, "The request is nested too deeply to be read.");
  return answerRequest(read.request, read.id, read.idText);
}

void answer(const ReadRequest& read, NextOnWork next) { giveReply(replyLine(read), next); }

RequestBacklog& backlog() {
  static RequestBacklog requests(maxWaitingRequests, maxWaitingRequestBytes);
  return requests;
}

// Request lines read together, each with its line feed, in the order they
// came. They are parsed here on `work`, where they are answered, so that
// what a request takes is made and freed on the one thread.
class ReadLines {
 public:
  explicit ReadLines(std::string_view lines) : rest_(lines) {}

  // The next request, or nothing once the lines are done or the next line
  // is longer than `longest`; a line that is no request is passed over.
  std::optional<ReadRequest> next(std::size_t longest = std::string_view::npos) {
    while (!rest_.empty()) {
      const std::string_view line = rest_.substr(0, rest_.find('\n'));
      if (line.size() > longest) break;
      rest_.remove_prefix(line.size() + 1);
      if (std::optional<ReadRequest> read = readRequest(line)) return read;
    }
    return std::nullopt;
  }

  bool done() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

// A request line no longer than this is read before the reply ahead of it
// leaves, to learn whether its own reply comes at once; a longer one (a text
// to type) takes too long to read for that.
constexpr std::size_t maxLookAheadLineBytes = 4096;

// The task that answers the request lines read together, in order. Their
// room in the backlog goes back once they are all answered, when the lines
// are freed.
std::function<void()> answeringInOrder(std::string lines, std::size_t requests) {
  return [lines = std::move(lines), requests] {
    ReadLines read(lines);
    for (std::optional<ReadRequest> request = read.next(); request;) {
      const std::string line = replyLine(*request);
      std::optional<ReadRequest> following = read.next(maxLookAheadLineBytes);
      NextOnWork next = NextOnWork::otherWork;
      if (following && following->answeredAtOnce) {
        next = NextOnWork::instantReply;
      } else if (!following && read.done()) {
        next = nextOnWork();
      }
      giveReply(line, next);
      request = following ? std::move(following) : read.next();
    }
    backlog().release(requests, lines.size());
  };
}

}  // namespace

std::string answerRequest(const Json& request, const Json& id, std::string_view idText) {
  std::optional<std::string> line;
  try {
    if (platform().requestStarting) platform().requestStarting();
    Json reply = handle(request);
    reply["id"] = id;
    reply["ok"] = true;
    line = compactJson(reply, idText);
    if (!line) line = errorLine(id, idText, "The reply could not be written: it holds a number that JSON cannot carry.");
  } catch (...) {
    line = errorLine(id, idText, errorText(std::current_exception()));
  }
  try {
    if (platform().requestEnded) platform().requestEnded();
  } catch (...) {
  }
  return std::move(*line);
}

std::function<void()> requestTask(std::string_view line) {
  std::optional<ReadRequest> read = readRequest(line);
  if (!read) return nullptr;
  return [read = std::move(*read)] { answer(read, nextOnWork()); };
}

void acceptLine(std::string_view line) {
  if (auto task = requestTask(line)) work().async(std::move(task));
}

void readRequests(int fd) {
  std::string pending;
  std::size_t scanned = 0;  // bytes of `pending` known to hold no line feed
  bool skippingLongLine = false;
  char buffer[1 << 16];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    std::string_view chunk(buffer, static_cast<std::size_t>(got));
    if (skippingLongLine) {
      const std::size_t lineFeed = chunk.find('\n');
      if (lineFeed == chunk.npos) continue;
      chunk.remove_prefix(lineFeed + 1);
      skippingLongLine = false;
    }
    pending.append(chunk);
    // The requests of one read go to the queue together: one hand-over, not
    // one each. A run as long as half the backlog goes at once, so that one
    // is answered while the reader gathers the next, and so does the run
    // before a full backlog.
    std::string lines;
    std::size_t admitted = 0;
    const auto handOver = [&] {
      if (admitted > 0) work().async(answeringInOrder(std::exchange(lines, {}), std::exchange(admitted, 0)));
    };
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find('\n', scanned)) != std::string::npos; scanned = start) {
      const std::string_view line = std::string_view(pending).substr(start, end - start + 1);
      start = end + 1;
      if (!backlog().tryAdmit(line.size())) {
        handOver();
        if (!backlog().admit(line.size(), fd)) return;
      }
      lines.append(line);
      if (++admitted == maxWaitingRequests / 2) handOver();
    }
    pending.erase(0, start);
    if (pending.size() > maxRequestLineBytes) {
      // Junk, as no request is that long: the rest of the line is skipped as
      // it comes rather than held.
      skippingLongLine = true;
      pending.clear();
    }
    // The room a long line took goes back once its request is read.
    if (pending.capacity() > sizeof buffer * 4 && pending.size() <= sizeof buffer) pending.shrink_to_fit();
    scanned = pending.size();
    handOver();
  }
}

void runHelper(const std::function<Platform()>& makePlatform, ReadyEvent ready) {
  // NOTE: the allocator raises its threshold for mapping large blocks each
  // time one is freed, after which such blocks stay with the process; a
  // helper that lives for days must not keep the peak of its largest request
  // or picture. A fixed threshold maps each one and gives it back when freed.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  // A parent that stops reading must not kill us mid-write; the write fails instead.
  std::signal(SIGPIPE, SIG_IGN);
  onOutputReaderGone([] { endHelper(); });
  endHelperOnSignals();
  // NOTE: making the platform may wait on the desktop (an X server that
  // takes the connection and then says nothing holds it for its whole
  // deadline). The parent hears `ready` and its requests are read all the
  // same; they are served once the platform is there.
  static std::latch platformMade(1);
  work().async([] { platformMade.wait(); });
  std::thread([] {
    readRequests(STDIN_FILENO);
    endHelper();
  }).detach();
  if (ready == ReadyEvent::write) emit({{"event", "ready"}});
  installPlatform(makePlatform());
  createEventSource();
  platformMade.count_down();
  platform().runLoop->run();
}

}  // namespace tavrin
