#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

// What the node list needs of the seal-key service: the id of the key the
// native core opens node credentials with. The seal-key service implements
// it and is registered under this type as well.
class SealKeyServiceInterface {
public:
    virtual ~SealKeyServiceInterface() = default;

    // None until the native side has answered a non-empty id.
    virtual std::optional<QString> keyId() const = 0;
    // Completes when the id is known or the one shared native request has
    // ended; never fails.
    virtual QCoro::Task<> ensureKeyId() = 0;
    // Runs `callback` once, when the first non-empty id is stored; at once
    // when it is known already.
    virtual void whenKeyReady(std::function<void()> callback) = 0;
};
