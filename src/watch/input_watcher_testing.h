// For tests only. Each test installs a fresh simulated desktop, but the
// watcher is set up once per process: without a way back, every test after
// the first would find the tap or timer of a desktop that no longer exists.
#pragma once

namespace tavrin {

// Back to never set up: not watching, no tap, no poll timer, nothing reported
// yet. Call only while no request is being handled and the old desktop's tap
// and timer can no longer fire.
void resetInputWatcher();

}  // namespace tavrin
