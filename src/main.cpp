// tavrin-screen: the desktop's eyes and hands for the assistant app, spoken
// to over standard input and output, one JSON object per line.
#include "platform/linux/linux_platform.h"
#include "protocol/message_loop.h"

int main() {
  tavrin::runHelper(tavrin::linuxPlatform);
}
