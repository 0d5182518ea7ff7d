#include "platform/x11/x11_client.h"

#include <X11/Xatom.h>
#include <X11/extensions/XRes.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>

#include "platform/x11/x11_connection.h"

namespace tavrin::x11 {

namespace {

std::optional<std::int32_t> serverKnownPid(Window window) {
  XResClientIdSpec request{window, XRES_CLIENT_ID_PID_MASK};
  long count = 0;
  XResClientIdValue* values = nullptr;
  std::optional<std::int32_t> pid;
  if (XResQueryClientIds(connection(), 1, &request, &count, &values) == Success) {
    for (long i = 0; i < count && !pid; ++i) {
      pid_t value = XResGetClientPid(&values[i]);
      if (value > 0) pid = value;
    }
    XResClientIdsDestroy(count, values);
  }
  return pid;
}

bool runsOnThisMachine(Window window) {
  std::optional<std::string> machine = text(window, "WM_CLIENT_MACHINE");
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host - 1) != 0) return false;
  return machine && *machine == host;
}

// NOTE: the server only knows the pid of clients on a local socket; a client
// over TCP says its own, which names a process of this machine only when
// WM_CLIENT_MACHINE is this host.
std::optional<std::int32_t> declaredPid(Window window) {
  auto pid = cardinals(window, "_NET_WM_PID", XA_CARDINAL);
  if (!pid || pid->empty() || pid->front() == 0 || pid->front() > 0x7FFFFFFFul) return std::nullopt;
  if (!runsOnThisMachine(window)) return std::nullopt;
  return static_cast<std::int32_t>(pid->front());
}

}  // namespace

std::optional<std::int32_t> ownerPid(Window window) {
  if (auto pid = serverKnownPid(window)) return pid;
  return declaredPid(window);
}

bool hasState(Window window, const char* state) {
  auto states = cardinals(window, "_NET_WM_STATE", XA_ATOM);
  return states && std::count(states->begin(), states->end(), atom(state)) > 0;
}

}  // namespace tavrin::x11
