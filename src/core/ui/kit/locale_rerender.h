#pragma once

class AppSettingsController;
class QObject;

// Makes every widget of the app render again in the new locale whenever the
// settings apply one: each gets a LanguageChange event and looks its texts
// up again. With a context the link ends when the context goes away.
void rerenderWidgetsOnLocaleChange(AppSettingsController& settings, QObject* context = nullptr);
