#pragma once

#include "core/ui/kit/tappable_widget.h"
#include "referral/activity.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <optional>

class ActionButton;
class ActionColumn;
class PlainTextView;

// A tappable row: the campaign icon (brand), "activity.center.detail.viewNotice"
// and a chevron; its tap opens the notice (openNoticeById).
class ActivityNoticeLink : public TappableWidget {
    Q_OBJECT

public:
    explicit ActivityNoticeLink(qint64 noticeId, QWidget* parent = nullptr);
    qint64 noticeId() const { return m_noticeId; }
    QSize sizeHint() const override;

protected:
    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    qint64 m_noticeId;
};

// One reward line: the label (secondary) at the start, the reward's text
// (empty without one) right-aligned and semibold, then the trailing chip.
class ActivityRewardRow : public QWidget {
    Q_OBJECT

public:
    ActivityRewardRow(const QString& label, const std::optional<ActivityReward>& reward, QWidget* chip = nullptr,
                      QWidget* parent = nullptr);
    QString label() const;
    QString value() const;
    QWidget* chip() const { return m_chip; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PlainTextView* m_label;
    PlainTextView* m_value;
    QWidget* m_chip;
};

// The activity detail sheet's content, built once from the activity it was
// opened with: the type chip and the window line, the notice link, the type
// section, then the action row of the CTA button (which closes the sheet,
// then acts).
class ActivityDetailView : public QWidget {
    Q_OBJECT

public:
    explicit ActivityDetailView(Activity activity, QWidget* parent = nullptr);

    const Activity& activity() const { return m_activity; }
    // Every text shown, top to bottom (for the screen's checks).
    QStringList texts() const;
    ActionButton* ctaButton() const { return m_cta; }
    // The CTA's row, kept in view under the sheet's body.
    QWidget* actionRow() const;
    ActivityNoticeLink* noticeLink() const { return m_notice; }
    QList<ActivityRewardRow*> rewardRows() const;
    void tapCta();

protected:
    void changeEvent(QEvent* event) override;

private:
    // Builds the content again (its texts in the current language).
    void build();
    void buildSection(class QVBoxLayout* column);

    Activity m_activity;
    ActionButton* m_cta = nullptr;
    ActionColumn* m_actions = nullptr;
    ActivityNoticeLink* m_notice = nullptr;
    QWidget* m_content = nullptr;
    bool m_rebuildQueued = false;
};

// The sheet titled with the activity's name around its ActivityDetailView.
QCoro::Task<> showActivityDetailSheet(Activity activity);
