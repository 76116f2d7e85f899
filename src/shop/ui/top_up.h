#pragma once

#include "core/ui/kit/tappable_widget.h"
#include "shop/deposit_tier.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class ActionButton;
class AppTextField;
class PlainTextView;
class ProgressRing;
class QVBoxLayout;

// One quick amount of the top-up: its money text, bold and centred, on the
// brand colour at 10 % with a brand border while selected (else the surface
// variant with a thin brand-tint border), and the bonus badge ("+n%")
// over its top-right corner when its tier gives at least 1 %.
class TopUpAmountChip : public TappableWidget {
    Q_OBJECT

public:
    // The chip's box sits this far inside the element, so the badge can overlap its corner.
    static constexpr int kBadgeInset = 8;
    static constexpr qreal kRadius = 12;

    TopUpAmountChip(qint64 amount, std::function<void()> onTap, QWidget* parent = nullptr);

    qint64 amount() const { return m_amount; }
    QString text() const;
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    // The badge's percentage; none hides it.
    std::optional<qint64> badgePercent() const { return m_badge; }
    void setBadgePercent(std::optional<qint64> percent);
    QString badgeText() const;

protected:
    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF chipBox() const;

    qint64 m_amount;
    bool m_selected = false;
    std::optional<qint64> m_badge;
};

// The bonus ladder: a trending-up icon and one text of the tiers that give
// a bonus, "profile.topup.ladder.tier" each, on the surface variant.
class TopUpTierRow : public QWidget {
    Q_OBJECT

public:
    explicit TopUpTierRow(const QList<DepositTier>& tiers, QWidget* parent = nullptr);

    QString text() const;
    // The ladder's text of `tiers`: the tiers with a rate above 0, in list order.
    static QString ladderText(const QList<DepositTier>& tiers);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PlainTextView* m_text;
};

// The quick amounts, 3 or 4 to a row by the width (one column per 110),
// each cell 1.8 times as wide as high.
class TopUpAmountGrid : public QWidget {
    Q_OBJECT

public:
    static constexpr int kColumnWidth = 110;
    static constexpr double kCellAspect = 1.8;
    static constexpr int kGap = 8;

    explicit TopUpAmountGrid(QList<TopUpAmountChip*> chips, QWidget* parent = nullptr);

    static int columnsFor(int width);
    int columns() const { return columnsFor(width()); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    QList<TopUpAmountChip*> m_chips;
};

// The content of the top-up sheet: the ladder (once the tiers arrived), the
// quick amounts, the whole-amount field with its error, the bonus hint and
// the submit button. The amount is checked before anything else; a valid
// one goes through the payment check, then an open order opens its detail
// and otherwise a deposit order opens its checkout page, the sheet closing
// first. Results that come back after the sheet closed are dropped.
class TopUpScreen : public QWidget {
    Q_OBJECT

public:
    static constexpr qint64 kQuickAmounts[] = {2000, 5000, 10000, 20000, 30000, 50000};

    explicit TopUpScreen(QWidget* parent = nullptr);

    QString amountField() const;
    const std::optional<QString>& errorText() const { return m_error; }
    bool isSubmitting() const { return m_submitting; }
    const std::optional<QList<DepositTier>>& tiers() const { return m_tiers; }
    bool isTiersLoading() const { return m_tiersLoading; }
    // The parsed amount and the tier it falls in.
    std::optional<qint64> amount() const;
    std::optional<DepositTier> tier() const;

    QCoro::Task<> loadTiers();
    QCoro::Task<> submit();

    AppTextField* field() const { return m_field; }
    const QList<TopUpAmountChip*>& chips() const { return m_chips; }
    TopUpAmountGrid* grid() const { return m_grid; }
    ProgressRing* ring() const { return m_ring; }
    // Null while hidden.
    TopUpTierRow* tierRow() const { return m_tierRow; }
    // The hint's text; none while it is hidden.
    std::optional<QString> bonusHint() const;
    QWidget* bonusHintView() const { return m_hint; }
    ActionButton* submitButton() const { return m_submit; }

signals:
    void stateChanged();

protected:
    void changeEvent(QEvent* event) override;

private:
    static QCoro::Task<> runLoadTiers(QPointer<TopUpScreen> screen);
    static QCoro::Task<> runSubmit(QPointer<TopUpScreen> screen);
    void setErrorText(std::optional<QString> error);
    void setSubmitting(bool submitting);
    void refresh();

    std::optional<QString> m_error;
    bool m_submitting = false;
    std::optional<QList<DepositTier>> m_tiers;
    bool m_tiersLoading = true;
    QVBoxLayout* m_layout;
    ProgressRing* m_ring;
    QPointer<TopUpTierRow> m_tierRow;
    QList<TopUpAmountChip*> m_chips;
    TopUpAmountGrid* m_grid;
    AppTextField* m_field;
    QWidget* m_hint;
    PlainTextView* m_hintText;
    ActionButton* m_submit;
};

// The balance top-up: a sheet titled "profile.topup.title" around
// TopUpScreen. Completes when the sheet closes.
QCoro::Task<> openTopUp();
