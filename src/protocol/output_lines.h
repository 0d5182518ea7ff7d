// The lines on standard output, in the order they were given: whoever finds
// no write under way writes everything given so far in one call, so a
// burst of replies costs one write (and one wake of the parent) rather than
// one each, and no line waits for a later one unless its giver asks for it
// (`giveLineBeforeNext`).
//
// Threading: any thread. One lock orders the lines; it is never held while
// writing.
#pragma once

#include <functional>
#include <string_view>

namespace tavrin {

// Gives the line (without its line feed) and writes it, with any given
// before, before returning; when another thread's write is under way, that
// writer writes it right after its current call instead, and while a
// megabyte waits behind that write the caller waits for room. A closed
// output loses the line silently.
void writeLine(std::string_view json);

// Gives the line for the output thread to write, so that the caller goes on
// at once; for a thread with more work waiting. While a megabyte waits
// unwritten (the parent reads slowly or not at all) the caller waits for
// room, as a write to a full pipe would.
void handOverLine(std::string_view json);

// Gives the line to leave with the next one, waking no one: for a thread
// that gives another line within microseconds (by `writeLine` or
// `handOverLine`), so that a run of instant replies costs one write rather
// than a wake of the output thread each. Past 64 KiB unwritten it is handed
// over as by `handOverLine`.
void giveLineBeforeNext(std::string_view json);

// Returns once every line given so far is written (or lost to a closed
// output).
void waitForOutput();

// Called, after the lines are given up, when a write finds that nobody reads
// the output any more: the parent went away. Set once at start-up.
void onOutputReaderGone(std::function<void()> action);

// Where lines go: standard output unless set otherwise before the first line.
void setOutputDescriptor(int fd);

}  // namespace tavrin
