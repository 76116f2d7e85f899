#pragma once

#include "core/ui/kit/modal_frame.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AppTextField;
class PlainTextView;
class PrimaryButton;
class SecondaryButton;

// The small numeric editor of a value row: the row's title (16, weight 600),
// a digits-only field and Cancel / Save (the action row), at most 360 wide
// with padding 20.
// Save runs the save handler with the field's text while both buttons are
// off; true closes the editor, false shows the invalid message under the
// field and keeps the text.
class SettingsValueEditor : public ModalFrame {
    Q_OBJECT
    Q_PROPERTY(bool saving READ isSaving NOTIFY savingChanged)

public:
    static constexpr int kMaxWidth = 360;
    static constexpr int kPadding = 20;

    struct Fields {
        QString title;
        QString text;
        std::optional<QString> hint;
        QString invalidMessageKey;
        std::function<QCoro::Task<bool>(QString text)> onSave;
    };

    explicit SettingsValueEditor(Fields fields, QWidget* parent = nullptr);

    AppTextField* field() const { return m_field; }
    PrimaryButton* saveButton() const { return m_save; }
    SecondaryButton* cancelButton() const { return m_cancel; }
    bool isSaving() const { return m_saving; }
    QString text() const;

signals:
    void savingChanged(bool saving);

private:
    void save();
    void setSaving(bool saving);
    static QCoro::Task<> runSave(QPointer<SettingsValueEditor> editor, std::function<QCoro::Task<bool>(QString)> onSave,
                                 QString text);

    Fields m_fields;
    PlainTextView* m_title;
    AppTextField* m_field;
    SecondaryButton* m_cancel = nullptr;
    PrimaryButton* m_save = nullptr;
    bool m_saving = false;
};

// Opens the editor over the app's root overlay; completes when it has
// closed: true when a save succeeded, false when cancelled or dismissed.
QCoro::Task<bool> showSettingsValueEditor(SettingsValueEditor::Fields fields);
