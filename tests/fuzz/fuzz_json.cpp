/*
 * Type checks on JSON values that targets use to predict whether a reader should accept an answer;
 * the list checks apply the member checks to each element.
 */
#include "fuzz_json.h"

#include <algorithm>

bool textOrNull(const WireJson& object, const char* member) {
    const WireJson& value = jsonMember(object, member);
    return value.is_null() || value.is_string();
}

bool textsOrNull(const WireJson& object, std::initializer_list<const char*> members) {
    return std::all_of(members.begin(), members.end(), [&](const char* member) { return textOrNull(object, member); });
}

bool listOfObjects(const WireJson& list, const std::function<bool(const WireJson&)>& reads) {
    // Anything but an array passes, as does an empty one, so a caller that requires a list must
    // test for it separately. Elements are checked to be objects before `reads` sees them.
    if (!list.is_array()) return true;
    return std::all_of(list.begin(), list.end(),
                       [&](const WireJson& element) { return element.is_object() && reads(element); });
}

bool objectsWithTexts(const WireJson& list, std::initializer_list<const char*> members) {
    return listOfObjects(list, [&](const WireJson& element) { return textsOrNull(element, members); });
}

qsizetype elementsOf(const WireJson& list) {
    return list.is_array() ? qsizetype(list.size()) : 0;
}
