#pragma once

#include <QWidget>

class PlainTextView;

// Two small centred lines under the profile: the product, version and build
// ("… V1.4.2+142 OFFICIAL"), and how old the routing rule sets are (fainter).
// Until the package information is known it is hidden and takes no space.
class ProfileVersionFooter : public QWidget {
    Q_OBJECT

public:
    explicit ProfileVersionFooter(QWidget* parent = nullptr);

    PlainTextView* versionView() const { return m_version; }
    PlainTextView* ruleSetView() const { return m_ruleSets; }
    // Reads the package information and the rule-set age again.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    PlainTextView* m_version;
    PlainTextView* m_ruleSets;
};
