#pragma once

#include <QWidget>

class NodesController;
class SettingSwitchRow;

// The settings sheet's content: the automatic node switch, following the
// nodes controller's value live.
class NodesSettingsSheet : public QWidget {
    Q_OBJECT

public:
    explicit NodesSettingsSheet(NodesController& controller, QWidget* parent = nullptr);

    SettingSwitchRow* autoSwitchRow() const { return m_row; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    SettingSwitchRow* m_row;
    QWidget* m_group;
};
