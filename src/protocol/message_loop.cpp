#include "protocol/message_loop.h"

#include <cerrno>
#include <csignal>
#include <latch>
#include <string>
#include <thread>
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
#include "protocol/request_backlog.h"
#include "protocol/request_id.h"
#include "protocol/request_parsing.h"

namespace tavrin {

namespace {

Json errorReply(const Json& id, const std::string& error) {
  return {{"id", id}, {"ok", false}, {"error", error}};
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

}  // namespace

SerialQueue& work() {
  static SerialQueue queue("app.tavrin.screen.work");
  return queue;
}

void answerRequest(const Json& request, const Json& id, std::string_view idText) {
  std::optional<std::string> line;
  try {
    if (platform().requestStarting) platform().requestStarting();
    Json reply = handle(request);
    reply["id"] = id;
    reply["ok"] = true;
    line = compactJson(reply, idText);
    if (!line) {
      line = compactJson(errorReply(id, "The reply could not be written: it holds a number that JSON cannot carry."),
                         idText);
    }
  } catch (...) {
    line = compactJson(errorReply(id, errorText(std::current_exception())), idText);
  }
  try {
    if (platform().requestEnded) platform().requestEnded();
  } catch (...) {
  }
  if (!line) return;
  // With requests waiting, the reply goes to the output thread and the next
  // request starts at once: replies that pile up meanwhile leave in one
  // write. The last one is written here, as soon as it is ready.
  if (work().hasWaitingTasks()) {
    handOverLine(*line);
  } else {
    writeLine(*line);
  }
}

std::function<void()> requestTask(std::string_view line) {
  std::optional<Json> request = parseRequest(line);
  if (!request) return nullptr;
  static const Json absentId;
  auto idEntry = request->find("id");
  const Json& id = idEntry == request->end() ? absentId : *idEntry;
  // A number goes back as written; one too large for a double stays null,
  // which every JSON reader takes.
  std::string idText = id.is_number() ? idNumberText(line).value_or("") : "";
  if (nestsDeeperThan(*request, maxRequestDepth)) {
    // The id goes back only when it can be written; the reply's place in the
    // order still tells the parent which request it answers.
    Json writableId = nestsDeeperThan(id, maxRequestDepth - 1) ? Json() : id;
    return [id = std::move(writableId), idText = std::move(idText)] {
      if (auto reply = compactJson(errorReply(id, "The request is nested too deeply to be read."), idText)) {
        writeLine(*reply);
      }
    };
  }
  Json copiedId = id;
  return [request = std::move(*request), id = std::move(copiedId), idText = std::move(idText)] {
    answerRequest(request, id, idText);
  };
}

void acceptLine(std::string_view line) {
  if (auto task = requestTask(line)) work().async(std::move(task));
}

RequestBacklog& backlog() {
  static RequestBacklog requests(maxWaitingRequests, maxWaitingRequestBytes);
  return requests;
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
    // one each, unless the backlog fills on the way.
    std::vector<std::function<void()>> tasks;
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find('\n', scanned)) != std::string::npos; scanned = start) {
      const std::size_t bytes = end - start + 1;
      std::function<void()> task = requestTask(std::string_view(pending).substr(start, bytes - 1));
      start = end + 1;
      if (!task) continue;
      if (!backlog().tryAdmit(bytes)) {
        work().async(std::move(tasks));
        tasks.clear();
        if (!backlog().admit(bytes, fd)) return;
      }
      tasks.push_back([task = std::move(task), bytes] {
        task();
        backlog().release(bytes);
      });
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
    work().async(std::move(tasks));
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
