#pragma once

#include "core/input_formatters.h"
#include "core/ui/kit/app_icons.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class AppAnimation;
class QLineEdit;
class QPlainTextEdit;

// The app's labelled text input: a filled, rounded field whose label is
// the placeholder while it is empty and unfocused, and floats above the text
// while it is focused or holds text, so a filled field always tells what it
// holds (focused and empty, the placeholder shows the hint). An error text shows under it with
// an error border. Obscured fields hide the text with "•" and stay on one
// line. Formatters run in order on every edit.
class AppTextField : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool fieldFocused READ isFieldFocused NOTIFY focusChanged)

public:
    enum class KeyboardType { text, multiline, emailAddress, number, phone, url };

    struct Fields {
        QString label{};
        std::optional<QString> hint{};
        bool obscure = false;
        std::optional<KeyboardType> keyboardType{};
        AppIcon leadingIcon{};
        // Placed at the end of the field; the field takes it over.
        QWidget* trailing = nullptr;
        std::optional<QString> errorText{};
        bool autofocus = false;
        bool enabled = true;
        int maxLines = 1;
        int minLines = 1;
        QList<InputFormatter> formatters{};
        // Kept for platforms with an autofill service; this one has none.
        QStringList autofillHints{};
        std::optional<QColor> accent{};
        // Keeps the height of one error line under the field while there is
        // no error, so the form below stays put when an error appears.
        bool reservesErrorLine = false;
    };

    static constexpr qreal kRadius = 12;
    static constexpr int kPadding = 16;

    explicit AppTextField(Fields fields, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    void setErrorText(std::optional<QString> errorText);
    void setLabel(const QString& label);
    void setHint(std::optional<QString> hint);
    const std::optional<QString>& errorText() const { return m_fields.errorText; }
    void setFieldEnabled(bool enabled);
    // See Fields::reservesErrorLine.
    void setReservesErrorLine(bool reserves);
    bool isFieldFocused() const { return m_focused; }
    bool isSingleLine() const { return m_line != nullptr; }
    int effectiveMaxLines() const;
    KeyboardType keyboardType() const;
    // The editor inside (a QLineEdit for one line, else a QPlainTextEdit).
    QWidget* editor() const;
    // The border drawn now: its width, 0 when there is none.
    qreal borderWidth() const;
    QColor borderColor() const;
    // The floating label shows (focused or filled), or the label is the placeholder.
    bool showsFloatingLabel() const;
    QString placeholderText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The error text wraps under the field.
    int heightForWidth(int width) const override;

signals:
    void textChanged(const QString& text);
    void submitted(const QString& text);
    void focusChanged(bool focused);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyEdit(const QString& newText, int cursor);
    void setFocused(bool focused);
    int boxHeight() const;
    int lineCount() const;
    // The error line's height under the box at `width`, gap included (0 without one).
    int errorHeight(int width) const;
    QColor accent() const;
    void placeEditor();

    Fields m_fields;
    QLineEdit* m_line = nullptr;
    QPlainTextEdit* m_multi = nullptr;
    QPointer<QWidget> m_trailing;
    TextEditValue m_lastValue;
    bool m_focused = false;
    bool m_applying = false;
    bool m_autofocusDone = false;
    AppAnimation* m_float;
};
