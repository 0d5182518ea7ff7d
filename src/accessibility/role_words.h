// The controls a capture reports: the plain word for each accessibility role
// that can be reported, and the roles whose value is reported with them.
#pragma once

#include <optional>
#include <string_view>

#include "base/name_table.h"
#include "platform/accessibility.h"

namespace tavrin {

// Role to word; an element whose role is not here is never reported.
extern const NameTable<std::string_view, 17> roleWords;

// The word for an element of this role and subrole: the subroles
// AXSearchField and AXTabButton name their own word, but only for a role in
// `roleWords`. Absent for a role that is not reported.
std::optional<std::string_view> roleWord(std::string_view role, std::string_view subrole);

// Whether an element of this role reports its AXValue.
bool isValueRole(std::string_view role);

// The two above, as a backend that reads ahead is given them.
ReportedRoles reportedRoles();

}  // namespace tavrin
