#pragma once

#include "nodes/find_best_model.h"

#include <QPointer>
#include <QWidget>

class ActionColumn;
class AppAnimation;
class FindBestModeTile;
class LinkButton;
class PlainTextView;
class PrimaryButton;
class SecondaryButton;
class TileGrid;
struct NodesScreenServices;

// The find-best sheet's content: one step at a time (country, nodes,
// measure, progress, result) over its FindBestModel, the step's button in
// the sheet's action row; a change of step animates the sheet's height over
// 260 ms. The grids grow with their tiles and scroll with the sheet's body. Closing the sheet ends the model,
// which stops its passes at their next check.
class FindBestSheet : public QWidget {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kStepAnimation{260};

    FindBestSheet(ServerListController& serverList, NodeProbeService& probe, NodeSpeedTestService& speedTests,
                  QWidget* parent = nullptr);

    FindBestModel& model() const { return *m_model; }
    // The step shown now (a widget of its own per step).
    QWidget* step() const { return m_step; }
    // The step's button (none on a result without a winner), for the
    // sheet's action row.
    QWidget* actionRow() const;

    // The buttons' actions.
    void run();
    void cancel();
    void switchToWinner();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void onModelChanged();
    void buildStep();
    QWidget* buildCountryPicker();
    QWidget* buildNodePicker();
    QWidget* buildModePicker();
    QWidget* buildProgress();
    QWidget* buildResult();
    void updateNodePicker();
    void updateModePicker();
    void updateProgress();
    int stepHeight(int width) const;

    FindBestModel* m_model;
    FindBestPhase m_shownPhase;
    QPointer<QWidget> m_step;
    ActionColumn* m_actions;
    AppAnimation* m_height;
    int m_fromHeight = 0;
    // The parts of the current step that follow the model.
    PlainTextView* m_selectedLine = nullptr;
    LinkButton* m_selectLink = nullptr;
    TileGrid* m_nodeGrid = nullptr;
    PrimaryButton* m_continue = nullptr;
    FindBestModeTile* m_latencyTile = nullptr;
    FindBestModeTile* m_speedTile = nullptr;
    QWidget* m_trafficBox = nullptr;
    PlainTextView* m_trafficText = nullptr;
    PrimaryButton* m_start = nullptr;
    QWidget* m_bar = nullptr;
    AppAnimation* m_barValue = nullptr;
    SecondaryButton* m_cancel = nullptr;
};

// The sheet over the nodes screen's services; nullptr without the speed tests.
FindBestSheet* createFindBestSheet(const NodesScreenServices& services);
