// Fuzzes the request path: each input is a run of lines read as the reader
// thread reads them, each request handled on a fresh small simulated desktop
// as `work` handles it, and its reply written. Every line that is a JSON
// object must give exactly one whole reply line naming it.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "capture/window_capture.h"
#include "platform/platform.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_scene.h"
#include "protocol/emit.h"
#include "protocol/message_loop.h"
#include "protocol/request_parsing.h"
#include "support/small_desktop.h"
#include "watch/input_watcher_testing.h"

namespace {

int output = -1;

std::string takeOutput() {
  std::string written(static_cast<std::size_t>(lseek(output, 0, SEEK_CUR)), '\0');
  if (pread(output, written.data(), written.size(), 0) != static_cast<ssize_t>(written.size())) std::abort();
  if (ftruncate(output, 0) != 0 || lseek(output, 0, SEEK_SET) != 0) std::abort();
  return written;
}

void checkOneReply(const std::string& written) {
  if (written.empty() || written.back() != '\n' || written.find('\n') != written.size() - 1) std::abort();
  tavrin::Json reply = tavrin::Json::parse(written, nullptr, false);
  if (!reply.is_object() || !reply.contains("id") || !reply["ok"].is_boolean()) std::abort();
  if (reply["ok"] == false && (reply.size() != 3 || !reply["error"].is_string())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  output = memfd_create("replies", 0);
  if (output < 0) std::abort();
  tavrin::setOutputDescriptor(output);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const tavrin::sim::Scene scene = tavrin::sim::sceneFromJson(tavrin::testing::smallDesktopScene());
  tavrin::sim::SimDesktop desktop(scene);
  tavrin::installPlatform(desktop.services());
  std::string_view input(reinterpret_cast<const char*>(data), size);
  while (!input.empty()) {
    std::size_t end = std::min(input.find('\n'), input.size());
    std::string_view line = input.substr(0, end);
    input.remove_prefix(std::min(end + 1, input.size()));
    bool isObject = tavrin::parseRequest(line).has_value();
    if (auto task = tavrin::requestTask(line)) task();
    std::string written = takeOutput();
    if (isObject) {
      checkOneReply(written);
    } else if (!written.empty()) {
      std::abort();
    }
  }
  tavrin::resetInputWatcher();
  // A capture's task may still be returning after it handed its picture over.
  if (!tavrin::waitForCaptureTasks(10)) std::abort();
  tavrin::installPlatform({});
  return 0;
}
