// The one way the process ends: its input closed, a signal that asks it to
// stop (SIGTERM, SIGINT, SIGHUP), or a parent that went away (a reply that
// cannot be written). Whichever comes first lets go of what the desktop must
// not be left with (Platform::beforeExit), then ends the process: with
// status 0 for the end of input or a lost parent, else by the same signal,
// so that the parent sees why.
#pragma once

namespace tavrin {

// Ends the process, once, as said above; `signal` is 0 unless a signal asked
// for it. Any thread; a second caller waits for the first to end the process.
[[noreturn]] void endHelper(int signal = 0);

// From now on SIGTERM, SIGINT and SIGHUP end the helper through endHelper.
// Their handler only wakes a thread of its own, which does the work.
void endHelperOnSignals();

}  // namespace tavrin
