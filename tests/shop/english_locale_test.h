#pragma once

#include "core/app_translations.h"

#include <gtest/gtest.h>

#include <optional>

// A test of texts in en_US; the locale before it is restored afterwards.
class EnglishLocaleTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_saved = AppTranslations::instance().currentLocale();
        AppTranslations::instance().setCurrentLocale(QStringLiteral("en_US"));
    }
    void TearDown() override { AppTranslations::instance().setCurrentLocale(m_saved); }

private:
    std::optional<QString> m_saved;
};
