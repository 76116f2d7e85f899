#pragma once

#include "core/ui/kit/text_style.h"
#include "home/quick_link.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QPointer>
#include <QWidget>

// A quick link's icon filling its box: the app's own icon of the site for
// the hosts of the asset table, else the image of quickLinkIconUrl through
// the network image cache, each scaled to fit. Until an image is there, and
// when it cannot be loaded, the first character of the name in upper case
// ("?" without a name), centred, in the fallback style.
class QuickLinkIcon : public QWidget {
    Q_OBJECT

public:
    QuickLinkIcon(QuickLink link, TextStyle fallbackStyle, QWidget* parent = nullptr);

    const QuickLink& link() const { return m_link; }
    bool hasImage() const { return !m_image.isNull(); }
    // Whether a network image is still being fetched.
    bool isLoading() const { return m_loading; }
    static QString fallbackLetter(const QString& name);
    // Clips what it draws to a rounded box of this radius.
    void setClipRadius(qreal radius);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static QCoro::Task<> fetch(QPointer<QuickLinkIcon> icon, QString url);

    QuickLink m_link;
    TextStyle m_fallbackStyle;
    QImage m_image;
    bool m_loading = false;
    qreal m_clipRadius = 0;
};
