#pragma once

#include <exception>

// Files the automatic failure report of a failed node-list load. The
// diagnostics controller implements it and is registered under this type;
// it adds the error's extras and applies its own throttling and sign-in checks.
class NodeFetchFailureReporter {
public:
    virtual ~NodeFetchFailureReporter() = default;

    // Never fails the caller.
    virtual void reportNodeFetchFailure(std::exception_ptr error) = 0;
};
