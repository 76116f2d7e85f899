#pragma once

#include "connection/ui/settings_rows.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <optional>

class PlainTextView;

// One option in the choice sheet: its label (in `brand` with a check mark
// when it is the current value) and its description. A disabled option is
// greyed to 40 %, carries the note "vpn_settings.ipStack.unavailable" and
// cannot be tapped.
class SettingsChoiceItem : public TappableWidget {
    Q_OBJECT

public:
    static constexpr double kDisabledOpacity = 0.4;

    SettingsChoiceItem(SettingsChoiceOption option, bool current, bool disabled, QWidget* parent = nullptr);

    const SettingsChoiceOption& option() const { return m_option; }
    bool isCurrent() const { return m_current; }
    bool isOptionDisabled() const { return m_disabled; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    qreal textWidth(int width) const;
    qreal trailingWidth() const;

    SettingsChoiceOption m_option;
    bool m_current;
    bool m_disabled;
};

// The bottom sheet of a choice row: on a transparent background, a card
// with the row's title (16, weight 600) and one item per option in order.
// Tapping an enabled item closes the sheet with its value.
class SettingsChoiceSheet : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMargin = 12;
    static constexpr qreal kRadius = 20;

    SettingsChoiceSheet(const QString& title, const QList<SettingsChoiceOption>& options, const QVariant& current,
                        const QVariantList& disabledValues, QWidget* parent = nullptr);

    QList<SettingsChoiceItem*> items() const { return m_items; }
    QString title() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRectF cardRect() const;
    void layoutChildren();

    PlainTextView* m_title;
    QList<SettingsChoiceItem*> m_items;
};

// Shows the sheet over the app's root overlay; answers the chosen value, or
// none when dismissed (or when no window is up).
QCoro::Task<std::optional<QVariant>> showSettingsChoiceSheet(QString title, QList<SettingsChoiceOption> options,
                                                             QVariant current, QVariantList disabledValues);
