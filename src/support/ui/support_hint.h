#pragma once

#include <QCoro/QCoroTask>

// The support entry's question: "support.hint.title" with "support.hint.body"
// and the confirm label "support.hint.continue"; once confirmed, opens
// "/tickets" through openNamedRoute. Without a window nothing shows.
QCoro::Task<> showSupportHint();
