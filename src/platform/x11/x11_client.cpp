#include "platform/x11/x11_client.h"

#include <X11/Xatom.h>
#include <unistd.h>
#include <xcb/res.h>

#include <algorithm>
#include <climits>
#include <string>

namespace tavrin::x11 {

namespace {

// NOTE: XCB shuts the whole connection down when a request names an
// extension the server lacks.
bool serverKnowsPids(xcb_connection_t* xcb) {
  const xcb_query_extension_reply_t* extension = xcb_get_extension_data(xcb, &xcb_res_id);
  return extension != nullptr && extension->present;
}

// The pids the server names in its answer, in order.
std::vector<std::int32_t> serverKnownPids(const xcb_res_query_client_ids_reply_t* answer) {
  std::vector<std::int32_t> pids;
  if (answer == nullptr) return pids;
  for (auto id = xcb_res_query_client_ids_ids_iterator(answer); id.rem > 0; xcb_res_client_id_value_next(&id)) {
    const auto& [asked, length] = *id.data;
    if (!(asked.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) || length != 4) continue;
    const auto pid = static_cast<std::int32_t>(*xcb_res_client_id_value_value(id.data));
    if (pid > 0) pids.push_back(pid);
  }
  return pids;
}

std::optional<std::int32_t> serverKnownPid(const xcb_res_query_client_ids_reply_t* answer) {
  std::vector<std::int32_t> pids = serverKnownPids(answer);
  if (pids.empty()) return std::nullopt;
  return pids.front();
}

std::string thisHost() {
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host - 1) != 0) return {};
  return host;
}

// NOTE: the server only knows the pid of clients on a local socket; a client
// over TCP says its own, which names a process of this machine only when
// WM_CLIENT_MACHINE is this host.
std::optional<std::int32_t> declaredPid(const Property& netWmPid, const Property& clientMachine,
                                        const std::string& host) {
  auto pid = cardinals(netWmPid, XA_CARDINAL);
  if (!pid || pid->empty() || pid->front() == 0 || pid->front() > 0x7FFFFFFFul) return std::nullopt;
  if (host.empty() || text(clientMachine) != host) return std::nullopt;
  return static_cast<std::int32_t>(pid->front());
}

}  // namespace

OwnersAsked askOwnerPids(std::span<const Window> windows) {
  OwnersAsked asked;
  xcb_connection_t* xcb = xcbConnection();
  if (xcb != nullptr && serverKnowsPids(xcb)) {
    for (Window window : windows) {
      const xcb_res_client_id_spec_t query{static_cast<std::uint32_t>(window), XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
      asked.server.push_back(xcb_res_query_client_ids(xcb, 1, &query));
    }
  }
  asked.declared = askProperties(windows, {"_NET_WM_PID", "WM_CLIENT_MACHINE"});
  return asked;
}

std::vector<std::optional<std::int32_t>> takeOwnerPids(const OwnersAsked& asked) {
  std::vector<std::optional<std::int32_t>> pids(asked.declared.windows);
  for (std::size_t i = 0; i < asked.server.size() && i < pids.size(); ++i) {
    pids[i] = serverKnownPid(reply(asked.server[i], xcb_res_query_client_ids_reply).get());
  }
  const auto declared = takeProperties(asked.declared);
  std::string host;
  for (std::size_t i = 0; i < pids.size(); ++i) {
    if (pids[i]) continue;
    if (host.empty()) host = thisHost();
    pids[i] = declaredPid(declared[i][0], declared[i][1], host);
  }
  return pids;
}

std::vector<std::optional<std::int32_t>> ownerPids(std::span<const Window> windows) {
  return takeOwnerPids(askOwnerPids(windows));
}

std::optional<std::int32_t> ownerPid(Window window) { return ownerPids({&window, 1}).front(); }

bool ownsAClient(std::int32_t pid) {
  xcb_connection_t* xcb = xcbConnection();
  if (xcb == nullptr || !serverKnowsPids(xcb)) return false;
  // Client 0 in the query stands for every client, so one round trip lists them all.
  const xcb_res_client_id_spec_t everyClient{0, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
  auto answer = reply(xcb_res_query_client_ids(xcb, 1, &everyClient), xcb_res_query_client_ids_reply);
  return std::ranges::count(serverKnownPids(answer.get()), pid) > 0;
}

Atom preferredType(const Property& windowTypes) {
  auto types = cardinals(windowTypes, XA_ATOM);
  return types && !types->empty() ? types->front() : None;
}

bool hasState(const Property& states, const char* state) {
  auto listed = cardinals(states, XA_ATOM);
  return listed && std::ranges::count(*listed, atom(state)) > 0;
}

}  // namespace tavrin::x11
