#pragma once

#include "core/ui/kit/app_icons.h"
#include "core/ui/kit/tappable_widget.h"

#include <QCoro/QCoroTask>
#include <QVariant>

#include <functional>
#include <optional>

class QPainter;

// The small bold caption over a group of settings rows, indented 4.
class SettingsSectionHeader : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kSize = 10;
    static constexpr int kIndent = 4;

    explicit SettingsSectionHeader(QString text, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont captionFont() const;

    QString m_text;
};

// Settings rows in order on a card (radius 16, a thin border), with a thin
// divider between two rows, indented 60 from the start and 16 from the end.
// The rows' highlights keep inside the card's rounded corners.
class SettingsGroup : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kRadius = 16;
    static constexpr int kDividerStart = 60;
    static constexpr int kDividerEnd = 16;

    explicit SettingsGroup(QList<QWidget*> rows, QWidget* parent = nullptr);

    QList<QWidget*> rows() const { return m_rows; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void layoutRows();

    QList<QWidget*> m_rows;
};

// A tappable settings row: an icon (18) in a 32 × 32 rounded box, the title
// (14, weight 600) over the subtitle (12), then the trailing element. A
// disabled row draws its icon box and texts at 45 % opacity; its tap action
// stays. Titles and subtitles come translated.
class SettingsRow : public TappableWidget {
    Q_OBJECT

public:
    static constexpr int kPaddingX = 16;
    static constexpr int kPaddingY = 12;
    static constexpr int kIconBox = 32;
    static constexpr qreal kIconSize = 18;
    static constexpr qreal kIconBoxRadius = 8;
    static constexpr int kGap = 12;
    static constexpr double kDisabledOpacity = 0.45;

    SettingsRow(AppIcon icon, QString title, QString subtitle, std::function<void()> onTap = {},
                QWidget* parent = nullptr);

    QString title() const { return m_title; }
    QString subtitle() const { return m_subtitle; }
    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    bool isRowDisabled() const { return m_disabled; }
    void setRowDisabled(bool disabled);
    // Icon tile, icon and title in the error colour (account actions that
    // cannot be undone).
    bool isDanger() const { return m_danger; }
    void setDanger(bool danger);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    // The trailing element: its width, and its painting into `box`.
    virtual qreal trailingWidth() const { return 0; }
    virtual void paintTrailing(QPainter&, const QRectF&) const {}
    void paintEvent(QPaintEvent* event) override;

private:
    qreal textWidth(int width) const;

    AppIcon m_icon;
    QString m_title;
    QString m_subtitle;
    bool m_disabled = false;
    bool m_danger = false;
};

// A row that leads somewhere: a chevron pointing to the end.
class SettingsNavRow : public SettingsRow {
    Q_OBJECT

public:
    SettingsNavRow(AppIcon icon, QString title, QString subtitle, std::function<void()> onTap,
                   QWidget* parent = nullptr);

protected:
    qreal trailingWidth() const override;
    void paintTrailing(QPainter& painter, const QRectF& box) const override;
};

// One option of a choice row: labels are translation keys.
struct SettingsChoiceOption {
    QVariant value;
    QString labelKey;
    std::optional<QString> descriptionKey;
};

// A row whose trailing element is the label of the current value with an
// up-down chevron; a tap opens the sheet of options (SettingsChoiceSheet)
// and reports a chosen value, after the sheet has closed, to the handler.
class SettingsChoiceRow : public SettingsRow {
    Q_OBJECT

public:
    using ChangeHandler = std::function<QCoro::Task<>(QVariant value)>;

    SettingsChoiceRow(AppIcon icon, QString title, QString subtitle, QVariant current,
                      QList<SettingsChoiceOption> options, ChangeHandler onChanged, QVariantList disabledValues = {},
                      QWidget* parent = nullptr);

    QVariant current() const { return m_current; }
    void setCurrent(const QVariant& current);
    void setDisabledValues(const QVariantList& values);
    QVariantList disabledValues() const { return m_disabled; }
    const QList<SettingsChoiceOption>& options() const { return m_options; }
    // The translated label of the first option with the current value, "" when none has it.
    QString currentLabel() const;

    // Opens the sheet and reports the choice (what a tap does).
    QCoro::Task<> choose();

protected:
    qreal trailingWidth() const override;
    void paintTrailing(QPainter& painter, const QRectF& box) const override;

private:
    QVariant m_current;
    QList<SettingsChoiceOption> m_options;
    ChangeHandler m_onChanged;
    QVariantList m_disabled;
};

// A row that shows a value (14, weight 600) and edits it in a small numeric
// editor (SettingsValueEditor), opened once per frame at most.
class SettingsValueRow : public SettingsRow {
    Q_OBJECT

public:
    using SaveHandler = std::function<QCoro::Task<bool>(QString text)>;

    struct Editor {
        // The shown value when none.
        std::optional<QString> initialText;
        std::optional<QString> hint;
        // "vpn_settings.mixed.port.invalid" when none.
        std::optional<QString> invalidMessageKey;
        SaveHandler onSave;
    };

    SettingsValueRow(AppIcon icon, QString title, QString subtitle, QString shownValue, Editor editor,
                     QWidget* parent = nullptr);

    QString shownValue() const { return m_shownValue; }
    void setShownValue(const QString& value);
    void setEditor(Editor editor);

    // Opens the editor and completes when it has closed (true when saved).
    QCoro::Task<bool> edit();

protected:
    qreal trailingWidth() const override;
    void paintTrailing(QPainter& painter, const QRectF& box) const override;

private:
    QString m_shownValue;
    Editor m_editor;
};
