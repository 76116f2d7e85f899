#pragma once

#include "platform/error_reporter.h"

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// The error-reporting client of this system: nothing leaves the machine.
// Events that pass the options' filter become lines of
// "error_reports.jsonl" in the logs directory, with the breadcrumbs
// collected so far and whether a screenshot would go with them.
class LocalErrorReporter final : public ErrorReporter {
public:
    static constexpr char kFileName[] = "error_reports.jsonl";
    static constexpr int kMaxBreadcrumbs = 100;

    // The file in the logs directory; empty when there is none.
    static QString filePath();

    bool isEnabled() const override { return m_enabled; }
    QCoro::Task<> start(ErrorReportingOptions options, std::function<void()> appRunner) override;
    void captureError(const std::exception_ptr& error, const QString& mechanism, const QString& stack) override;
    // Kept in order of their first setting; each event line carries them as "tags".
    void setTag(const QString& key, const QString& value) override;
    const QList<QPair<QString, QString>>& tags() const { return m_tags; }
    void addBreadcrumb(const QString& category, const QString& message) override;
    void recordNavigation(const QString& route) override;
    // An "http" breadcrumb "<method> <url> → <status or failure>" while enabled.
    void recordHttpRequest(const QString& method, const QString& url, std::optional<int> status,
                           const QString& failure) override;

private:
    bool m_enabled = false;
    ErrorReportingOptions m_options;
    QList<QPair<QString, QString>> m_breadcrumbs;
    QString m_route;
    QList<QPair<QString, QString>> m_tags;
};
