// `hello`: which platform the helper runs on and whether it can capture.
#include <string>

#include "platform/platform.h"
#include "protocol/branches.h"

namespace tavrin {

Json helloCommand(const Json&) {
  OperatingSystem os = platform().system->operatingSystem();
  // Member by member: a braced list makes each pair an array first, which
  // doubles what a `hello` costs, the request a parent sends to see that
  // the helper answers.
  Json reply(Json::value_t::object);
  reply.emplace("platform", std::move(os.platform));
  reply.emplace("os", std::to_string(os.majorVersion) + "." + std::to_string(os.minorVersion));
  reply.emplace("captureSupported", platform().system->captureSupported());
  return reply;
}

}  // namespace tavrin
