/*
 * Reads members of the upgrade answer with a strict rule: absent or null gives an empty value or
 * none, while a wrong kind throws WireTypeError naming the key and the kind found.
 */
#include "support/upgrade_wire.h"

#include "account/account_json.h"

#include <string>

namespace {
[[noreturn]] void wrongKind(std::string_view key, const char* expected, const WireJson& value) {
    throw WireTypeError("member \"" + std::string(key) + "\" is not " + expected + " but " + value.type_name());
}
}  // namespace

const WireJson& upgradeListMember(const WireJson& object, std::string_view key) {
    // Static, so the returned reference stays valid after the call. Otherwise the result refers
    // into `object`, which must outlive it.
    static const WireJson empty = WireJson::array();
    const WireJson& value = jsonMember(object, key);
    if (value.is_null()) return empty;
    if (!value.is_array()) wrongKind(key, "a list", value);
    return value;
}

const WireJson& upgradeObjectMember(const WireJson& object, std::string_view key) {
    static const WireJson empty = WireJson::object();
    const WireJson& value = jsonMember(object, key);
    if (value.is_null()) return empty;
    if (!value.is_object()) wrongKind(key, "an object", value);
    return value;
}

// None differs from false, so the caller picks the default; 0 or "true" is not converted but
// throws.
std::optional<bool> upgradeFlagMember(const WireJson& object, std::string_view key) {
    const WireJson& value = jsonMember(object, key);
    if (value.is_null()) return std::nullopt;
    if (!value.is_boolean()) wrongKind(key, "a flag", value);
    return value.get<bool>();
}

// `list` serves only the error text; the element itself is returned, not a copy.
const WireJson& upgradeObjectElement(const WireJson& element, std::string_view list) {
    if (!element.is_object())
        throw WireTypeError("an element of \"" + std::string(list) + "\" is not an object but " + element.type_name());
    return element;
}
