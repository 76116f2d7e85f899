#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariant>

#include <optional>

// Pushes the named route with its arguments and answers the future of its
// result, unless a previous call already navigated in the current frame
// (then, and without a navigator, nothing happens and the answer is none).
// Its guard is its own, apart from runOncePerFrame's: one call of each may
// run in the same frame.
std::optional<QCoro::Task<QVariant>> openNamedRoute(const QString& name, const QVariant& arguments = {});
