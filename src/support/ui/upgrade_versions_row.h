/*
 * Declares a row that sizes and places its two pills itself, without a Qt layout, and so reports
 * its height for a given width.
 */
#pragma once

#include <QWidget>

class VersionPill;

// The installed version, an arrow, and the new version in the brand colour.
class UpgradeVersionsRow : public QWidget {
    Q_OBJECT

public:
    // Space kept free between the pills; the icon drawn there is smaller.
    static constexpr int kArrowWidth = 32;

    UpgradeVersionsRow(const QString& currentVersion, const QString& latestVersion, QWidget* parent = nullptr);

    VersionPill* current() const { return m_current; }
    VersionPill* latest() const { return m_latest; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int pillWidth(int width) const;

    // Both pills are children of the row, so Qt deletes them with it.
    VersionPill* m_current;
    VersionPill* m_latest;
};
