#pragma once

// What the App targets expect of a JSON answer before they hand it to a
// reader: which members and list elements have the types a reader accepts.

#include "core/wire_json.h"

#include <QtGlobal>

#include <functional>
#include <initializer_list>

// The member is a text or absent (null).
bool textOrNull(const WireJson& object, const char* member);
bool textsOrNull(const WireJson& object, std::initializer_list<const char*> members);

// No list at all, or a list whose every element is an object that `reads`.
bool listOfObjects(const WireJson& list, const std::function<bool(const WireJson&)>& reads);
// The same with each element's `members` texts or null.
bool objectsWithTexts(const WireJson& list, std::initializer_list<const char*> members);

// The number of a list's elements; none for anything else.
qsizetype elementsOf(const WireJson& list);
