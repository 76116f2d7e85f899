#pragma once

#include "platform/connectivity.h"

#include <stdexcept>

// Connectivity the test moves by hand: the answer of the current-state
// query (or a failure of it) and reports pushed on the change stream.
class FakeConnectivity final : public Connectivity {
public:
    QCoro::Task<ConnectivityReport> current() override {
        ++m_queries;
        if (m_failing) throw std::runtime_error("connectivity query failed");
        co_return m_current;
    }

    void setCurrent(ConnectivityReport report) { m_current = std::move(report); }
    void setFailing(bool failing) { m_failing = failing; }
    // A report on the change stream (and the current state from now on).
    void report(ConnectivityReport report) {
        m_current = report;
        emit changed(report);
    }
    int queries() const { return m_queries; }

private:
    ConnectivityReport m_current{ConnectivityKind::wifi};
    bool m_failing = false;
    int m_queries = 0;
};
