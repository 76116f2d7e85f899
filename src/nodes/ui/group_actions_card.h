#pragma once

#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/tappable_widget.h"
#include "nodes/cdn_optimize_progress.h"
#include "nodes/ui/nodes_screen_services.h"

#include <QString>
#include <QWidget>

#include <functional>

class AppAnimation;
class NodesController;
class PlainTextView;

// The pill button of a group action: its label, or a small spinner in its
// place while busy; without an action it is drawn at half strength and
// ignores taps.
class GroupActionButton : public TappableWidget {
    Q_OBJECT

public:
    explicit GroupActionButton(QWidget* parent = nullptr);

    void set(const QString& label, bool busy, std::function<void()> action);
    const QString& label() const { return m_label; }
    bool isBusy() const { return m_busy; }

    QSize sizeHint() const override;

protected:
    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_label;
    bool m_busy = false;
    AppAnimation* m_spinner = nullptr;
};

// One row of the group actions card: an icon, a description in the
// secondary text colour and the pill button.
class GroupActionRow : public QWidget {
    Q_OBJECT

public:
    GroupActionRow(AppIcon icon, QString descriptionKey, QWidget* parent = nullptr);

    GroupActionButton* button() const { return m_button; }
    PlainTextView* description() const { return m_description; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    AppIcon m_icon;
    PlainTextView* m_description;
    GroupActionButton* m_button;
};

// The progress of the country's optimisation: the phase's text and a thin
// bar (a moving bar while its value is 0); nothing in the idle phase.
class OptimizeProgressView : public QWidget {
    Q_OBJECT

public:
    explicit OptimizeProgressView(QWidget* parent = nullptr);

    void setProgress(const CdnOptimizeProgress& progress);
    // The text shown ("" in the idle phase) and the bar's value (0: moving).
    QString text() const;
    double barValue() const;
    bool isIndeterminate() const { return barValue() <= 0; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    CdnOptimizeProgress m_progress;
    AppAnimation* m_slide;
};

// Stands at the top of an open country: the country's latency batch (with
// its cancel and stopping states) and, when the country can be optimised,
// its CDN optimisation with cancel, redo and progress. It keeps no state of
// its own.
class GroupActionsCard : public QWidget {
    Q_OBJECT

public:
    GroupActionsCard(QString country, NodesController& controller, const NodesScreenServices& services,
                     QWidget* parent = nullptr);

    GroupActionRow* pingRow() const { return m_ping; }
    // nullptr while the country cannot be optimised.
    GroupActionRow* optimizeRow() const { return m_optimize->isVisibleTo(this) ? m_optimize : nullptr; }
    // nullptr while the country is not being optimised.
    OptimizeProgressView* progressView() const { return m_progress->isVisibleTo(this) ? m_progress : nullptr; }
    // The optimise row carries the tour's anchor "intro_cdn_optimize".
    void setTourAnchor(bool anchor);
    bool isOptimisable() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void place();

    QString m_country;
    NodesController& m_controller;
    NodesScreenServices m_services;
    GroupActionRow* m_ping;
    GroupActionRow* m_optimize;
    OptimizeProgressView* m_progress;
};
