#include "protocol/message_loop.h"

#include <cerrno>
#include <csignal>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

#include "input/event_posting.h"
#include "platform/platform.h"
#include "platform/platform_error.h"
#include "protocol/dispatcher.h"
#include "protocol/emit.h"
#include "protocol/helper_exit.h"
#include "protocol/helper_error.h"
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

void answerRequest(const Json& request, const Json& id) {
  std::optional<std::string> line;
  try {
    if (platform().requestStarting) platform().requestStarting();
    Json reply = handle(request);
    reply["id"] = id;
    reply["ok"] = true;
    line = compactJson(reply);
    if (!line) line = compactJson(errorReply(id, "The reply could not be written: it holds a number that JSON cannot carry."));
  } catch (...) {
    line = compactJson(errorReply(id, errorText(std::current_exception())));
  }
  if (line) writeLine(*line);
}

std::function<void()> requestTask(std::string_view line) {
  std::optional<Json> request = parseRequest(line);
  if (!request) return nullptr;
  static const Json absentId;
  auto idEntry = request->find("id");
  const Json& id = idEntry == request->end() ? absentId : *idEntry;
  if (nestsDeeperThan(*request, maxRequestDepth)) {
    // The id goes back only when it can be written; the reply's place in the
    // order still tells the parent which request it answers.
    Json writableId = nestsDeeperThan(id, maxRequestDepth - 1) ? Json() : id;
    return [id = std::move(writableId)] { emit(errorReply(id, "The request is nested too deeply to be read.")); };
  }
  Json copiedId = id;
  return [request = std::move(*request), id = std::move(copiedId)] { answerRequest(request, id); };
}

void acceptLine(std::string_view line) {
  if (auto task = requestTask(line)) work().async(std::move(task));
}

void readRequests(int fd) {
  std::string pending;
  std::size_t scanned = 0;  // bytes of `pending` known to hold no line feed
  char buffer[1 << 16];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    pending.append(buffer, static_cast<std::size_t>(got));
    // The requests of one read go to the queue together: one hand-over, not one each.
    std::vector<std::function<void()>> tasks;
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find('\n', scanned)) != std::string::npos; scanned = start) {
      if (auto task = requestTask(std::string_view(pending).substr(start, end - start))) tasks.push_back(std::move(task));
      start = end + 1;
    }
    work().async(std::move(tasks));
    pending.erase(0, start);
    scanned = pending.size();
  }
}

void runHelper() {
  // A parent that stops reading must not kill us mid-write; the write fails instead.
  std::signal(SIGPIPE, SIG_IGN);
  onOutputReaderGone([] { endHelper(); });
  endHelperOnSignals();
  createEventSource();
  work();
  std::thread([] {
    readRequests(STDIN_FILENO);
    endHelper();
  }).detach();
  emit({{"event", "ready"}});
  platform().runLoop->run();
}

}  // namespace tavrin
