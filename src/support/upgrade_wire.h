#pragma once

// The strict readers of the upgrade answer: a member of the wrong kind
// fails the whole check (WireTypeError); an absent or null member reads as
// its empty value.

#include "core/wire_json.h"

#include <optional>
#include <string_view>

// A list member: the list, or an empty list when absent.
const WireJson& upgradeListMember(const WireJson& object, std::string_view key);
// An object member: the object, or an empty object when absent.
const WireJson& upgradeObjectMember(const WireJson& object, std::string_view key);
// A flag member: none when absent; only a JSON boolean is a flag.
std::optional<bool> upgradeFlagMember(const WireJson& object, std::string_view key);
// A list element that must be an object (`list` names the list in the error).
const WireJson& upgradeObjectElement(const WireJson& element, std::string_view list);
