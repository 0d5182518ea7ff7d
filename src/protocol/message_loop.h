// Start-up and the line protocol: the reader thread cuts its input into
// lines, `work` parses them and handles the requests one at a time in arrival
// order, and every reply goes out through the line writer (output_lines.h).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "platform/platform.h"
#include "protocol/serial_queue.h"

namespace tavrin {

// The serial request queue, "app.tavrin.screen.work".
SerialQueue& work();

// Whether start-up writes the ready event, or the program that loaded the
// helper has written it already.
enum class ReadyEvent { write, alreadyWritten };

// Starts the reader thread on standard input, writes the ready event, then
// installs the platform that `makePlatform` makes, sets up the process-wide
// state and serves the main run loop for ever. Requests read meanwhile wait
// for the platform, however long making it takes. The process ends with
// status 0 when its input ends. Main thread.
void runHelper(const std::function<Platform()>& makePlatform, ReadyEvent ready = ReadyEvent::write);

// How many requests may wait for their turn, besides the one being handled,
// before the reader stops reading: a thousand cheap requests, or a few large
// ones (a long text to type). Beyond that the input waits in its pipe. They
// wait as the lines they came in, a few dozen bytes each; the reader and
// `work` take turns once per half of them, so fewer would cost a flood more
// wakes (256: about a tenth fewer `hello` a second).
inline constexpr std::size_t maxWaitingRequests = 1024;
inline constexpr std::size_t maxWaitingRequestBytes = 16 << 20;
// No request is longer: a text of 32 MiB would take hours to type. A longer
// line is dropped as junk, skipped as it comes rather than held whole.
inline constexpr std::size_t maxRequestLineBytes = 32 << 20;

// Reads lines from `fd` and hands them to `work`, the lines of one read
// together, until the input ends, pausing while `maxWaitingRequests` or
// `maxWaitingRequestBytes` wait; it notices the end of input while paused
// too. Lines longer than `maxRequestLineBytes` are dropped.
void readRequests(int fd);

// The request task for one line (without its line feed), or nothing when the
// line is not a JSON object: such a line is dropped without a word.
std::function<void()> requestTask(std::string_view line);

// Submits the line's request task, if it has one, to `work`.
void acceptLine(std::string_view line);

// Handles the request and gives its reply line or error reply line, with
// `idText` in place of the id when it is not empty.
std::string answerRequest(const Json& request, const Json& id, std::string_view idText = {});

}  // namespace tavrin
