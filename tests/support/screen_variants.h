#pragma once

// The eight looks every screen test pictures its states in: the window's
// default size and its smallest, the two reference languages, light and
// dark. A screen test takes them as its parameter:
//
//   class FooScreenTest : public FooTest, public ScreenVariantTest { … };
//   TEST_P(FooScreenTest, …) { applyScreenVariant(window.get(), variant()); … shoot(…); }
//   INSTANTIATE_SCREEN_VARIANTS(FooScreenTest);
//
// or, for a state whose screen follows a change of language in place,
// pictures it in all eight at once with shootEveryVariant.
#include "core/app_translations.h"
#include "core/ui/kit/app_scroll_area.h"
#include "core/ui/kit/app_theme.h"
#include "support/screenshot.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct ScreenVariant {
    QSize size;
    const char* locale;
    bool dark;

    const char* theme() const { return dark ? "dark" : "light"; }
    QString localeTag() const { return QString::fromLatin1(locale); }
    // "light-zh_CN-768x720": the part of a screenshot's name.
    QString tag() const {
        return QStringLiteral("%1-%2-%3x%4")
            .arg(QString::fromLatin1(theme()), localeTag())
            .arg(size.width())
            .arg(size.height());
    }
};

inline void PrintTo(const ScreenVariant& variant, std::ostream* out) {
    *out << variant.tag().toStdString();
}

inline const std::vector<ScreenVariant>& screenVariants() {
    static const std::vector<ScreenVariant> variants = [] {
        std::vector<ScreenVariant> all;
        for (const QSize size : {QSize(768, 720), QSize(576, 448)})
            for (const char* locale : {"zh_CN", "en_US"})
                for (const bool dark : {false, true}) all.push_back({size, locale, dark});
        return all;
    }();
    return variants;
}

// Sets the language and the theme of `variant` (the window's size is the
// test's, since some screens sit in a frame or a board of their own).
inline void applyScreenLook(QWidget* window, const ScreenVariant& variant) {
    AppTranslations::instance().setCurrentLocale(variant.localeTag());
    AppTheme::apply(window, variant.dark ? buildDarkAppTheme() : buildDefaultAppTheme());
}

// The look and the window's size.
inline void applyScreenVariant(QWidget* window, const ScreenVariant& variant) {
    applyScreenLook(window, variant);
    window->resize(variant.size);
}

// Keeps a widget as large as its parent (the window) whenever that resizes.
class FillsParent : public QObject {
public:
    explicit FillsParent(QWidget* widget) : QObject(widget), m_widget(widget) {
        widget->setGeometry(widget->parentWidget()->rect());
        widget->parentWidget()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize && m_widget && watched == m_widget->parentWidget())
            m_widget->setGeometry(m_widget->parentWidget()->rect());
        return false;
    }

private:
    QPointer<QWidget> m_widget;
};

inline void fillParent(QWidget* widget) {
    new FillsParent(widget);
}

// A board over the whole window for elements pictured outside their screen:
// its widget (the caller lays it out) scrolls when it is taller than the
// window, as every page does.
inline AppScrollArea* scrollingBoard(QWidget* window) {
    auto* area = new AppScrollArea(window);
    area->setWidget(new QWidget);
    fillParent(area);
    area->show();
    return area;
}

// Pictures the state on screen in every variant in place: each one's look
// and window size applied, every widget told of the language change,
// `settle` run to let the screen follow, then saved as
// "<prefix>-<tag>-<name>". The window's language, light theme and size come
// back at the end.
inline void shootEveryVariant(QWidget* window, const QString& prefix, const QString& name,
                              const std::function<void()>& settle) {
    const std::optional<QString> locale = AppTranslations::instance().currentLocale();
    const QSize size = window->size();
    for (const ScreenVariant& variant : screenVariants()) {
        applyScreenVariant(window, variant);
        QEvent change(QEvent::LanguageChange);
        for (QWidget* widget : window->findChildren<QWidget*>()) QCoreApplication::sendEvent(widget, &change);
        settle();
        saveScreenshot(window, prefix + u'-' + variant.tag() + u'-' + name);
    }
    AppTranslations::instance().setCurrentLocale(locale);
    AppTheme::apply(window, buildDefaultAppTheme());
    window->resize(size);
    settle();
}

// The parameter of a screen test.
class ScreenVariantTest : public ::testing::WithParamInterface<ScreenVariant> {
protected:
    static const ScreenVariant& variant() { return GetParam(); }
    // "<prefix>-<theme>-<locale>-<w>x<h>-<name>" (without "-<name>" when empty).
    static QString shotName(const QString& prefix, const QString& name) {
        return prefix + u'-' + GetParam().tag() + (name.isEmpty() ? QString() : u'-' + name);
    }
};

inline std::string screenVariantTestName(const ::testing::TestParamInfo<ScreenVariant>& info) {
    std::string name = info.param.tag().toStdString();
    for (char& character : name)
        if (character == '-') character = '_';
    return name;
}

#define INSTANTIATE_SCREEN_VARIANTS(suite) \
    INSTANTIATE_TEST_SUITE_P(Screens, suite, ::testing::ValuesIn(screenVariants()), screenVariantTestName)
