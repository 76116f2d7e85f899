#pragma once

#include "support/upgrade_info.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

class DownloadErrorView;
class DownloadProgressView;
class LinkButton;
class PrimaryButton;
class UpgradeController;

// The sheet's state and actions: the state row (the download's progress or
// its error, `stateRow`, which the sheet places at the end of its body,
// just above the actions, and scrolls into view when it appears), then the
// ways to get the update that suit this distribution's update strategy, and
// "upgrade.later" unless the update is forced. It reads the download state
// of the controller and follows its changes.
class UpgradePanel : public QWidget {
    Q_OBJECT

public:
    UpgradePanel(const UpgradeInfo& info, bool forced, UpgradeController& controller, QWidget* parent = nullptr);

    // The panel's operations; the controller owns the download, so it runs
    // on when the sheet closes.
    QCoro::Task<> downloadAndOpen(UpgradeArtifact artifact);
    QCoro::Task<> openDownloaded(QString path);
    QCoro::Task<> reopenDownloaded();

    // The action widgets from top to bottom (the download button, the link
    // and store buttons, then "upgrade.later"), for the screen's tests.
    QList<QWidget*> actions() const;
    PrimaryButton* downloadButton() const { return m_download; }
    LinkButton* laterButton() const { return m_later; }
    DownloadProgressView* progressView() const { return m_progress; }
    DownloadErrorView* errorView() const { return m_error; }
    // The state row, shown while downloading or after a failure.
    QWidget* stateRow() const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void addAction(QWidget* action);
    void addDirectActions(const UpgradeInfo& info);
    void followController();
    void bringStateRowIntoView();

    QPointer<UpgradeController> m_controller;
    DownloadProgressView* m_progress;
    DownloadErrorView* m_error;
    QWidget* m_stateRow;
    PrimaryButton* m_download = nullptr;
    LinkButton* m_later = nullptr;
    std::optional<UpgradeArtifact> m_direct;
    QList<QWidget*> m_actions;
};
