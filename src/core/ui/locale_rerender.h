#pragma once

class AppSettingsController;

// Makes every widget of the app render again in the new locale whenever the
// settings apply one: each gets a LanguageChange event and looks its texts
// up again.
void rerenderWidgetsOnLocaleChange(AppSettingsController& settings);
