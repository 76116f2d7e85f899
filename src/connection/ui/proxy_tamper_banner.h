#pragma once

#include "core/ui/kit/tappable_widget.h"

#include <QPointer>
#include <QWidget>

class ProgressRing;
class VpnConnectionController;

// The small amber button of the tamper banner: its label, or while
// restoring a 14 × 14 spinner in the label's place (the label's room kept).
// The label is a translation key.
class TamperRestoreButton : public TappableWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 28;
    static constexpr int kSpinner = 14;

    explicit TamperRestoreButton(QWidget* parent = nullptr);

    void setRestoring(bool restoring);
    bool isRestoring() const { return m_restoring; }
    void setLabelKey(QString key);
    const QString& labelKey() const { return m_labelKey; }
    bool isTapEnabled() const override;
    ProgressRing* spinner() const { return m_spinner; }

    QSize sizeHint() const override;

protected:
    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString label() const;

    bool m_restoring = false;
    QString m_labelKey;
    ProgressRing* m_spinner;
};

// The warning near the top of the home screen while the system proxy was
// changed behind the connection's back: on a light amber tint with an amber
// border, a warning icon, "vpn.compat.tampered.banner" and the restore
// button. A tap restores the proxy through the connection controller; the
// banner goes away by itself once the restore has cleared the flag. While
// the privileged helper is gone it says so instead ("vpn.compat.helper_lost.banner")
// and its button resets the helper ("vpn_settings.helper.reset"), until the
// helper answers again. It takes no space while neither holds.
class ProxyTamperBanner : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kRadius = 12;

    explicit ProxyTamperBanner(QWidget* parent = nullptr);

    bool isShown() const { return m_shown; }
    // Showing the lost helper rather than a changed proxy.
    bool isAboutHelper() const { return m_aboutHelper; }
    bool isRestoring() const { return m_restoring; }
    TamperRestoreButton* restoreButton() const { return m_button; }
    // The button's action.
    void restore();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void setRestoring(bool restoring);
    void layoutButton();
    qreal textWidth(int width) const;
    QString text() const;

    QPointer<VpnConnectionController> m_vpn;
    bool m_shown = false;
    bool m_aboutHelper = false;
    bool m_restoring = false;
    TamperRestoreButton* m_button;
};
