// The input watcher: while watching is on, the user's own mouse presses,
// scrolls and key presses are told to the parent as `userInput` event lines,
// at most one every 0.4 seconds and never for the events we post ourselves.
//
// It prefers a listen-only event tap and falls back to polling the time since
// the last input when no tap can be made. The tap or the poll timer is set up
// on the main run loop by the first startWatching and kept for the life of
// the process; later calls only turn the reporting on and off.
//
// Threading: startWatching and stopWatching run on the request queue. The
// tap's callback, the poll and the event lines run on the main thread.
#pragma once

namespace tavrin {

// Turns reporting on. The first call waits until the tap or the poll timer
// exists on the main run loop, so a reply sent after it finds the watcher set up.
void startWatching();
// Turns reporting off; the tap or the timer stays.
void stopWatching();

}  // namespace tavrin
