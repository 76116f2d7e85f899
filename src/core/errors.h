#pragma once

#include <stdexcept>

// A call made while the client is in the wrong state for it (a service used
// before bootstrap set it up).
class StateError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// An argument the callee cannot act on (an id that names nothing).
class ArgumentError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};
