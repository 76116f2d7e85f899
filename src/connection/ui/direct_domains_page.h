#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

class AppTextField;
class IconBadgeButton;
class IllustratedEmptyState;
class PlainTextView;
class QScrollArea;
class QVBoxLayout;
class SettingsPageScaffold;
class TappableWidget;
class VpnConnectionController;
class VpnSettingsController;

// The note over the direct-domain editor: with smart routing an information
// icon and "vpn_settings.direct.scope.smart" in `brand`, otherwise a warning
// icon and "vpn_settings.direct.scope.global" in `amber`, each on an 8 %
// tint of its colour. It follows the routing mode.
class DirectDomainScopeNote : public QWidget {
    Q_OBJECT

public:
    explicit DirectDomainScopeNote(VpnConnectionController& vpn, QWidget* parent = nullptr);

    bool isSmart() const { return m_smart; }
    QString text() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_smart = true;
};

// One entry of the direct-domain list: the domain on one line and a delete
// button.
class DirectDomainRow : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 52;

    DirectDomainRow(QString domain, std::function<void()> onDelete, QWidget* parent = nullptr);

    QString domain() const { return m_domain; }
    TappableWidget* deleteButton() const { return m_delete; }

    QSize sizeHint() const override { return QSize(320, kHeight); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_domain;
    TappableWidget* m_delete;
};

// The direct-domain editor ("/settings/vpn/direct-domains"): the scope
// note, the input field with its add button and the error under it, then
// the list as one card with a count line, or its empty state. Import and
// clear-all sit at the title's end. Changes apply at the next connect.
class DirectDomainsPage : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxContentWidth = 720;
    static constexpr qreal kCardRadius = 16;

    DirectDomainsPage(VpnSettingsController& settings, VpnConnectionController& vpn, QWidget* parent = nullptr);

    SettingsPageScaffold* scaffold() const { return m_scaffold; }
    AppTextField* field() const { return m_field; }
    TappableWidget* addButton() const { return m_add; }
    IconBadgeButton* importButton() const { return m_import; }
    IconBadgeButton* clearButton() const { return m_clear; }
    DirectDomainScopeNote* scopeNote() const { return m_note; }
    // nullptr while the list has entries.
    IllustratedEmptyState* emptyState() const;
    QList<DirectDomainRow*> rows() const { return m_rows; }
    // nullptr while the list is empty.
    PlainTextView* countLine() const;

    QCoro::Task<> add();
    QCoro::Task<> importDomains();
    QCoro::Task<> remove(QString domain);
    QCoro::Task<> clearAll();

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuildList();

    VpnSettingsController& m_settings;
    VpnConnectionController& m_vpn;
    SettingsPageScaffold* m_scaffold;
    DirectDomainScopeNote* m_note;
    AppTextField* m_field;
    TappableWidget* m_add;
    IconBadgeButton* m_import;
    IconBadgeButton* m_clear;
    QScrollArea* m_scroll;
    QWidget* m_listHost;
    QVBoxLayout* m_listLayout;
    QPointer<IllustratedEmptyState> m_empty;
    QList<DirectDomainRow*> m_rows;
    QPointer<PlainTextView> m_count;
};
