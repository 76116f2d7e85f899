#pragma once

#include "core/errors.h"

#include <stdexcept>

// A member of a node answer that has the wrong JSON type ("name": 5).
class NodeTypeError : public std::runtime_error, public NamedError {
public:
    using std::runtime_error::runtime_error;
    QString typeName() const override { return QStringLiteral("TypeError"); }
};

// A node answer without the shape the list needs ("nodes" missing).
class NodeFormatError : public std::runtime_error, public NamedError {
public:
    using std::runtime_error::runtime_error;
    QString typeName() const override { return QStringLiteral("FormatError"); }
};
