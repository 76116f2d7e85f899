#pragma once

class QWidget;

// Makes the activity centre panel that the home screen's activity entry
// opens in a sheet. The activity area registers one in the service
// registry; until it does, the entry opens nothing.
class ActivityCentrePanelFactory {
public:
    virtual ~ActivityCentrePanelFactory() = default;
    virtual QWidget* createActivityCentrePanel(QWidget* parent) = 0;
};
