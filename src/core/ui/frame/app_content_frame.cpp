#include "core/ui/frame/app_content_frame.h"

#include "core/local_storage.h"
#include "core/ui/frame/app_window_frame.h"
#include "core/ui/kit/offline_banner_host.h"
#include "core/ui/kit/text_style.h"

#include <QApplication>
#include <QEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
// The frame whose scale the texts have now: only it puts them back to 1.
const AppContentFrame* g_scaleOwner = nullptr;
}  // namespace

AppContentFrame::AppContentFrame(QWidget* content, double systemTextScale, QWidget* parent)
    : QWidget(parent), m_textScale(clampTextScale(systemTextScale)) {
    setObjectName(QStringLiteral("AppContentFrame"));
    // Before the content is built further, so every text is made at the scale.
    TextStyle::setTextScale(m_textScale);
    g_scaleOwner = this;
    m_bannerHost = new OfflineBannerHost(content);
    m_windowFrame = new AppWindowFrame(m_bannerHost, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_windowFrame);
}

AppContentFrame::~AppContentFrame() {
    if (g_scaleOwner != this) return;
    g_scaleOwner = nullptr;
    TextStyle::setTextScale(1.0);
}

double AppContentFrame::clampTextScale(double systemTextScale) {
    if (!std::isfinite(systemTextScale)) return kMinTextScale;
    return std::clamp(systemTextScale, kMinTextScale, kMaxTextScale);
}

double AppContentFrame::systemTextScale(LocalStorage& storage) {
    const WireJson value = storage.read(QString::fromLatin1(kTextScaleKey), LocalStorage::ValueType::real);
    return value.is_null() ? 1.0 : value.get<double>();
}

void AppContentFrame::setSystemTextScale(double systemTextScale) {
    const double scale = clampTextScale(systemTextScale);
    if (scale == m_textScale) return;
    m_textScale = scale;
    TextStyle::setTextScale(scale);
    g_scaleOwner = this;
    // The elements lay their texts out again on the event the locale uses.
    QCoreApplication::postEvent(qApp, new QEvent(QEvent::LanguageChange));
}

#include "moc_app_content_frame.cpp"
