// The JSON value of requests, replies and loose platform dictionaries.
#pragma once

#include <nlohmann/json.hpp>

namespace tavrin {

using Json = nlohmann::json;

}  // namespace tavrin
