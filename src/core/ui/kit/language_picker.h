#pragma once

#include "core/core_enums.h"
#include "core/ui/kit/tappable_widget.h"

#include <QCoro/QCoroTask>
#include <QPointer>

class AppSettingsController;

// One language of the picker: its name, and a check when it is the current choice.
class LanguageOptionRow : public TappableWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 48;

    LanguageOptionRow(LocaleMode mode, bool selected, std::function<void()> onTap, QWidget* parent = nullptr);

    LocaleMode mode() const { return m_mode; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    QString label() const;
    // "profile.language." + the mode's name.
    static QString labelKey(LocaleMode mode);

    QSize sizeHint() const override;

protected:
    QPainterPath tapShape() const override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    LocaleMode m_mode;
    bool m_selected;
};

// The list of the six language choices, in the order of LocaleMode.
class LanguagePicker : public QWidget {
    Q_OBJECT

public:
    explicit LanguagePicker(AppSettingsController& settings, QWidget* parent = nullptr);

    QList<LanguageOptionRow*> rows() const { return m_rows; }

    // A different mode is stored and applied first (a failing write leaves
    // the sheet open); then the sheet holding the picker closes.
    static QCoro::Task<> onChosen(QPointer<LanguagePicker> picker, LocaleMode mode);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void markSelected(LocaleMode mode);

    QPointer<AppSettingsController> m_settings;
    QList<LanguageOptionRow*> m_rows;
};

// Shows the language picker in a sheet titled "profile.language"; completes
// when the sheet closes.
QCoro::Task<> openLanguagePicker(AppSettingsController& settings);
