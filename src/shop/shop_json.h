#pragma once

#include "core/wire_json.h"

#include <QList>

#include <string_view>

// Reads every element of a JSON list with `read`; an element that is not an
// object fails the whole list with WireTypeError naming `what`. Anything
// but a list gives no elements.
template <typename T, typename Read>
QList<T> readObjectList(const WireJson& list, std::string_view what, Read read);

// The "total" of a paged answer: its integer part when a finite number,
// otherwise `itemCount` (the page's own entries stand in for it).
qint64 readPageTotal(const WireJson& body, qint64 itemCount);

// WireTypeError "<what> is not an object but <type>".
[[noreturn]] void throwNotAnObject(std::string_view what, const WireJson& element);

template <typename T, typename Read>
QList<T> readObjectList(const WireJson& list, std::string_view what, Read read) {
    QList<T> items;
    if (!list.is_array()) return items;
    for (const WireJson& element : list) {
        if (!element.is_object()) throwNotAnObject(what, element);
        items.append(read(element));
    }
    return items;
}
