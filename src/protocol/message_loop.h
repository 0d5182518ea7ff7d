// Start-up and the line protocol: the reader thread turns input lines into
// requests, `work` handles them one at a time in arrival order, and every
// reply goes out through `emit`.
#pragma once

#include <functional>
#include <string_view>

#include "protocol/json.h"
#include "protocol/serial_queue.h"

namespace tavrin {

// The serial request queue, "app.tavrin.screen.work".
SerialQueue& work();

// Sets up the process-wide state, starts the reader thread on standard input,
// writes the ready event and serves the main run loop for ever. The process
// ends with status 0 when its input ends. Main thread; the platform must be
// installed.
void runHelper();

// Reads lines from `fd` and accepts each one until the input ends.
void readRequests(int fd);

// The request task for one line (without its line feed), or nothing when the
// line is not a JSON object: such a line is dropped without a word.
std::function<void()> requestTask(std::string_view line);

// Submits the line's request task, if it has one, to `work`.
void acceptLine(std::string_view line);

// The request task: handles the request and writes its reply or error reply.
void answerRequest(const Json& request, const Json& id);

}  // namespace tavrin
