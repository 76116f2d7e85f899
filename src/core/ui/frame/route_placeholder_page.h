#pragma once

#include "core/ui/frame/app_router.h"

#include <QWidget>

class PlainTextView;

// The page of a route whose screen is not built yet: it names the route
// (and the path and parameters it was reached with), so navigation always
// lands on a page of its own route. Each screen's issue replaces it.
class RoutePlaceholderPage : public QWidget {
    Q_OBJECT

public:
    explicit RoutePlaceholderPage(const RouteContext& context, QWidget* parent = nullptr);

    // The route the page stands for (the splash's page names "/splash" also
    // when it shows for an unknown path).
    void setShownRouteName(const QString& name);
    QString shownRouteName() const;
    const RouteContext& context() const { return m_context; }
    PlainTextView* titleView() const { return m_title; }
    PlainTextView* noteView() const { return m_note; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RouteContext m_context;
    PlainTextView* m_title;
    PlainTextView* m_details;
    PlainTextView* m_note;
};
