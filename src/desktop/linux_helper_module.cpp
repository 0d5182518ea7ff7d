/*
 * Runs the request loop on the Linux platform behind one exported, unmangled entry.
 */
#include "desktop/linux_helper_module.h"

#include "desktop/linux_platform.h"
#include "protocol/message_loop.h"

extern "C" [[gnu::visibility("default")]] void tavrinServeLinuxDesktop() {
  tavrin::runHelper(tavrin::linuxPlatform, tavrin::ReadyEvent::alreadyWritten);
}
