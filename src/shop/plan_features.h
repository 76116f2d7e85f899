#pragma once

#include <QList>
#include <QString>

#include <optional>

// One line of a plan's feature list.
struct PlanFeatureItem {
    // An icon name; "" when none.
    QString icon;
    QString text;
    bool highlight = false;

    bool operator==(const PlanFeatureItem&) const = default;
};

// A plan's "content" as the cards show it: either the service's structured
// form (a JSON object with a tagline, a feature list, a footnote and a
// highlight flag) or plain text whose phrases become the items.
struct PlanFeatures {
    std::optional<QString> tagline;
    QList<PlanFeatureItem> items;
    std::optional<QString> footnote;
    // A highlighted plan carries the hot badge.
    bool highlight = false;

    // None, blank text and unreadable content give the empty value. Text
    // that starts with "{" is read as the structured form when it is a JSON
    // object; otherwise it is split at line breaks and semicolons (also the
    // full-width one), each phrase without its leading bullets.
    static PlanFeatures parse(const std::optional<QString>& content);

    bool operator==(const PlanFeatures&) const = default;
};
