/*
 * Shows the account's header, its preference switches and its irreversible actions, and carries
 * out their requests. User info flows one way: the controller's signal makes the page refill the
 * header and build the switch rows anew, and a tapped switch sends its value to the repository,
 * then refreshes the controller, which brings the new state back. Saving and deleting run as
 * coroutines that hold guarded pointers to their widgets, since a page or sheet may close before
 * the answer comes. The repository is passed to them as a plain pointer and must outlive them.
 */
#include "account/ui/profile_edit_page.h"

#include "account/credentials_store.h"
#include "account/ui/account_boxes.h"
#include "account/ui/account_icons.h"
#include "account/ui/password_field.h"
#include "account/user_controller.h"
#include "account/user_repository.h"
#include "connection/ui/settings_page_scaffold.h"
#include "connection/ui/settings_rows.h"
#include "core/app_format.h"
#include "core/app_toast.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/service_registry.h"
#include "core/ui/kit/app_dialog.h"
#include "core/ui/kit/app_sheet.h"
#include "core/ui/kit/app_text_field.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/primary_button.h"
#include "nodes/server_list_controller.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr int kCardRadius = 16;
constexpr int kBarHeight = 6;

// Ties an option's name to its title key, icon and field in UserInfo. The name is also what save()
// compares to choose the argument to fill, so an entry added to the table needs a branch there
// too.
struct OptionSpec {
    const char* name;
    const char* title;
    AppIcon icon;
    qint64 UserInfo::*value;
};
constexpr OptionSpec kOptions[] = {
    {"autoRenewal", "profile.edit.autoRenewal", AccountIcons::autorenew, &UserInfo::autoRenewal},
    {"remindExpire", "profile.edit.remindExpire", AccountIcons::alarm, &UserInfo::remindExpire},
    {"remindTraffic", "profile.edit.remindTraffic", AccountIcons::speed, &UserInfo::remindTraffic},
};

void dropFocus(QWidget* inside) {
    QWidget* focused = QApplication::focusWidget();
    // isAncestorOf() is false for the widget itself, so this clears the focus of a descendant and
    // leaves focus elsewhere in the application alone.
    if (focused && inside->isAncestorOf(focused)) focused->clearFocus();
}

QCoro::Task<> resetTokenAndReloadNodes(UserRepository* repository) {
    QCoro::Task<QString> resetting = repository->resetSubscribeToken();
    // A failed reset throws out of here, which skips the reload and hands the error to whoever
    // awaits the task.
    co_await resetting;
    // The node list is reloaded after the token has changed, not before. Without a registered list
    // controller the reset still counts as done.
    if (auto* servers = ServiceRegistry::instance().find<ServerListController>()) {
        QCoro::Task<> reloading = servers->ensureFresh();
        co_await reloading;
    }
}
}  // namespace

// --- ProfileHeaderCard ------------------------------------------------------------

ProfileHeaderCard::ProfileHeaderCard(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    // The top margin is the 6 pixels of the painted bar plus 16 of free space, so the email never
    // lies under the bar.
    layout->setContentsMargins(20, kBarHeight + 16, 20, 18);
    layout->setSpacing(6);
    m_email = new PlainTextView(QStringLiteral("—"), TextStyle{18, 700, 1.3, QColor()}, this);
    m_email->setMaxLines(1);
    m_email->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
    layout->addWidget(m_email);
    m_dates = new PlainTextView(QString(), TextStyle{13, 400, 1.4, QColor()}, this);
    m_dates->setColorRole([](const AppPalette& palette) { return palette.textSecondary; });
    layout->addWidget(m_dates);
}

void ProfileHeaderCard::setUserInfo(const std::optional<UserInfo>& info) {
    // Kept so that a language change can write the dates line again without asking the controller.
    m_info = info;
    m_email->setText(info ? info->email : QStringLiteral("—"));
    m_dates->setText(datesLine(info));
}

QString ProfileHeaderCard::emailText() const {
    return m_email->text();
}

QString ProfileHeaderCard::datesText() const {
    return m_dates->text();
}

QString ProfileHeaderCard::datesLine(const std::optional<UserInfo>& info) {
    if (!info) return {};
    QStringList parts;
    // An unset date is left out together with its label: one date gives no separator, and none
    // gives an empty line.
    if (info->createdAt)
        parts << appText(QStringLiteral("profile.edit.createdAt")) + QStringLiteral(": ") +
                     formatDateOrDash(info->createdAt);
    if (info->lastLoginAt)
        parts << appText(QStringLiteral("profile.edit.lastLoginAt")) + QStringLiteral(": ") +
                     formatDateOrDash(info->lastLoginAt);
    return parts.join(QStringLiteral("  ·  "));
}

void ProfileHeaderCard::paintEvent(QPaintEvent*) {
    const AppPalette palette = AppPalette::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath card;
    card.addRoundedRect(box, kCardRadius, kCardRadius);
    painter.setPen(QPen(palette.brandTint, 1));
    painter.setBrush(palette.surface);
    painter.drawPath(card);
    // The bar is a plain rectangle; the clip gives it the card's rounded top corners. It is set
    // after the card is drawn, so the border keeps its full stroke.
    painter.setClipPath(card);
    painter.fillRect(QRectF(box.left(), box.top(), box.width(), kBarHeight),
                     palette.brandGradient(QRectF(box.left(), box.top(), box.width(), kBarHeight)));
}

void ProfileHeaderCard::changeEvent(QEvent* event) {
    // The email is the same in every language, so just the dates line has to be written again.
    if (event->type() == QEvent::LanguageChange) m_dates->setText(datesLine(m_info));
    QWidget::changeEvent(event);
}

// --- PreferenceSwitchRow ----------------------------------------------------------

PreferenceSwitchRow::PreferenceSwitchRow(AppIcon icon, QString title, QString description, bool value,
                                         std::function<void(bool)> onChanged, QWidget* parent)
    : SettingSwitchRow(icon, std::move(title), std::move(description), value, {}, parent),
      m_onChanged(std::move(onChanged)) {
    // The base gets an empty change handler, and this tap reports the opposite of the value shown
    // without setting it. The switch moves when the page rebuilds its rows from fresh user info,
    // so a failed save leaves the old position.
    setOnTap([this] {
        if (m_saving || !m_onChanged) return;
        m_onChanged(!this->value());
    });
}

void PreferenceSwitchRow::setSaving(bool saving) {
    // The flag stops taps in the handler above, while the disabled state shows the user that the
    // row is waiting.
    m_saving = saving;
    setRowDisabled(saving);
}

// --- AccountActionsCard -----------------------------------------------------------

AccountActionsCard::AccountActionsCard(UserRepository& repository, QWidget* parent)
    : QWidget(parent), m_repository(repository) {
    m_reset = new SettingsNavRow(
        AccountIcons::linkOff, appText(QStringLiteral("profile.reset_subscribe_token")),
        appText(QStringLiteral("profile.reset_subscribe_token.desc")), [this] {
            // Both rows share one guard, so while the reset's dialog or the delete sheet is open,
            // a tap on either row starts no second flow.
            fireAndForget(m_guard.run([this] { return confirmResetSubscribeToken(); }));
        });
    m_delete = new SettingsNavRow(AccountIcons::deleteIcon, appText(QStringLiteral("profile.delete_account")),
                                  appText(QStringLiteral("profile.delete_account.desc")), [this] {
                                      fireAndForget(m_guard.run([this] { return openDeleteAccountSheet(); }));
                                  });
    m_reset->setDanger(true);
    m_delete->setDanger(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SettingsGroup({m_reset, m_delete}, this));
}

QCoro::Task<> AccountActionsCard::confirmResetSubscribeToken() {
    AppDialogOptions options;
    options.message = appText(QStringLiteral("profile.reset_subscribe_token.confirm.body"));
    options.confirmLabel = appText(QStringLiteral("common.confirm"));
    options.cancelLabel = appText(QStringLiteral("common.cancel"));
    options.destructive = true;
    // The action captures the repository and not the card, so it stays valid even if the card is
    // destroyed while the dialog is open.
    UserRepository* repository = &m_repository;
    options.confirmAction = [repository] { return resetTokenAndReloadNodes(repository); };
    QCoro::Task<bool> asking =
        showAppDialog(appText(QStringLiteral("profile.reset_subscribe_token.confirm.title")), std::move(options));
    const bool reset = co_await asking;
    // A cancelled dialog ends without a message.
    if (reset) AppToast::success(appText(QStringLiteral("profile.reset_subscribe_token.done")));
}

QCoro::Task<> AccountActionsCard::openDeleteAccountSheet() {
    auto* sheet = new DeleteAccountSheet(m_repository);
    QCoro::Task<std::optional<bool>> showing = showAppSheet<bool>(
        sheet, appText(QStringLiteral("profile.delete_account.sheet.title")), true, sheet->submitButton());
    // The sheet's result is not used: DeleteAccountSheet::remove() does the closing, the toast and
    // the logout itself.
    co_await showing;
}

// --- DeleteAccountSheet -----------------------------------------------------------

DeleteAccountSheet::DeleteAccountSheet(UserRepository& repository, QWidget* parent)
    : QWidget(parent), m_repository(repository) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(new AccountNoticeBox(AccountNoticeBox::Tone::warning, AccountIcons::warning,
                                           QStringLiteral("profile.delete_account.warning.title"),
                                           QStringLiteral("profile.delete_account.warning.body"), this));
    // The callback reads m_field and m_toggle when tapped, not when created. By then both are set:
    // the eye through `&m_toggle` inside the call, the field by this assignment.
    m_field = makePasswordField(
        appText(QStringLiteral("profile.delete_account.password.label")),
        appText(QStringLiteral("profile.delete_account.password.hint")), AccountIcons::lockOutline,
        [this] {
            m_visible = !m_visible;
            setFieldObscured(m_field, !m_visible);
            m_toggle->setShowsText(m_visible);
        },
        &m_toggle, this);
    // The required-password error comes and goes: the button stays put.
    m_field->setReservesErrorLine(true);
    // The keyboard's submit only leaves the field.
    connect(m_field, &AppTextField::submitted, this, [this] { dropFocus(this); });
    layout->addWidget(m_field);
    m_submit = new PrimaryButton(
        appText(QStringLiteral("profile.delete_account.submit")), [this] { submit(); }, this);
    m_submit->setLabelKey(QStringLiteral("profile.delete_account.submit"));
    m_submit->setIcon(AccountIcons::deleteForever);
    m_submit->setDanger(true);
    m_submit->setFullWidth(true);
    layout->addWidget(m_submit);
}

void DeleteAccountSheet::submit() {
    // Ignores further submits until the running request has failed or the sheet is gone, so one
    // deletion is sent at a time.
    if (m_submitting) return;
    dropFocus(this);
    // As typed: a password of blanks is sent as it is.
    const QString password = m_field->text();
    // Checked before the submitting state is set, so this early return leaves the button ready for
    // another try.
    if (password.isEmpty()) {
        m_field->setErrorText(appText(QStringLiteral("profile.delete_account.password.required")));
        return;
    }
    setSubmitting(true);
    m_field->setErrorText(std::nullopt);
    fireAndForget(remove(QPointer<DeleteAccountSheet>(this), &m_repository, password));
}

void DeleteAccountSheet::setSubmitting(bool submitting) {
    m_submitting = submitting;
    m_submit->setLoading(submitting);
}

// Works from its arguments rather than from `this`: the request and the clean-up after it go on
// when the sheet is destroyed, and `self` then reads as null.
QCoro::Task<> DeleteAccountSheet::remove(QPointer<DeleteAccountSheet> self, UserRepository* repository,
                                         QString password) {
    std::exception_ptr error;
    try {
        QCoro::Task<> deleting = repository->deleteAccount(password);
        co_await deleting;
    } catch (...) {
        // The error is kept rather than shown here, because the sheet must first be checked for
        // still being open.
        error = std::current_exception();
    }
    if (!error) {
        // The account is gone, whatever happens to the sheet: so is its saved sign-in.
        QCoro::Task<> forgetting = forgetDeletedAccount();
        co_await forgetting;
    }
    // A sheet closed meanwhile ends this flow, whatever the answer.
    const ModalLayer* layer = self ? ModalLayer::enclosing(self) : nullptr;
    // Covers a sheet already destroyed, one no longer inside a modal layer, and one whose layer is
    // closing. From here on `self` is known to be usable.
    if (!self || !layer || layer->isClosing()) co_return;
    if (error) {
        // Frees the button so the user can correct the password and submit again.
        self->setSubmitting(false);
        showErrorToast(error);
        co_return;
    }
    // `self` is not used after this call, so the toast and the logout do not depend on how soon
    // the closed sheet is destroyed.
    closeAppSheet(self, true);
    QCoro::Task<> ending = toastThenLogout(QStringLiteral("profile.delete_account.done"));
    co_await ending;
}

// --- ProfileEditPage --------------------------------------------------------------

ProfileEditPage::ProfileEditPage(UserRepository& repository, UserController& controller, QWidget* parent)
    : QWidget(parent), m_repository(repository), m_controller(controller) {
    setObjectName(QStringLiteral("ProfileEditPage"));
    auto* column = new QWidget;
    m_column = new QVBoxLayout(column);
    m_column->setContentsMargins(0, 12, 0, 24);
    m_column->setSpacing(12);
    m_header = new ProfileHeaderCard(column);
    m_column->addWidget(m_header);
    // Spacers count as layout items: the header is 0, this spacer 1 and the section title 2, which
    // makes 3 the place of the option group. Adding or removing an item above the title must
    // change the index in rebuildOptions().
    m_column->addSpacing(4);
    auto* preferenceTitle = new SettingsSectionHeader(appText(QStringLiteral("profile.edit.preference")), column);
    preferenceTitle->setObjectName(QStringLiteral("preferenceTitle"));
    m_column->addWidget(preferenceTitle);
    // The option group goes in here (index 3).
    m_actions = new AccountActionsCard(m_repository, column);
    m_column->addSpacing(8);
    m_column->addWidget(m_actions);
    // Takes up the spare height, so the cards keep to the top on a tall page.
    m_column->addStretch(1);

    m_scaffold = frameAccountPage(this, column, kMaxContentWidth, QStringLiteral("profile.edit"));

    connect(&m_controller, &UserController::userInfoChanged, this, [this] { rebuildOptions(); });
    // The signal reports later changes; this call fills the page with what the controller holds
    // now, even if that is nothing.
    rebuildOptions();
}

PreferenceSwitchRow* ProfileEditPage::optionRow(const QString& name) const {
    for (const auto& [option, row] : m_rows)
        if (option == name) return row;
    // Reached for an unknown name and also for an option that is hidden at the moment, so callers
    // must expect null.
    return nullptr;
}

QStringList ProfileEditPage::shownOptions() const {
    QStringList names;
    for (const auto& entry : m_rows) names << entry.first;
    return names;
}

void ProfileEditPage::rebuildOptions() {
    const std::optional<UserInfo>& info = m_controller.userInfo();
    m_header->setUserInfo(info);
    // The old group is hidden at once but destroyed later from the event loop, because a rebuild
    // may be running inside a call from one of its own rows. Deleting it directly could free a row
    // still in use.
    if (m_preferences) {
        m_column->removeWidget(m_preferences);
        m_preferences->hide();
        m_preferences->deleteLater();
    }
    m_rows.clear();
    QList<QWidget*> rows;
    for (const OptionSpec& spec : kOptions) {
        const QString name = QString::fromLatin1(spec.name);
        // An anonymous account sees automatic renewal alone. Without any user info, all three rows
        // are shown, switched off.
        if (name != u"autoRenewal" && info && info->isAnonymous) continue;
        const QString title = QString::fromLatin1(spec.title);
        // Just the value 1 counts as on; 0, any other number or missing user info shows the switch
        // off.
        const bool on = info && (*info).*spec.value == 1;
        auto* row = new PreferenceSwitchRow(spec.icon, appText(title), appText(title + QStringLiteral(".desc")), on,
                                            [this, name](bool value) { saveOption(name, value ? 1 : 0); });
        m_rows.append({name, row});
        rows << row;
    }
    m_preferences = new SettingsGroup(rows);
    m_column->insertWidget(3, m_preferences);
    // The new rows know nothing of a running save. save() refreshes the user info before it clears
    // m_saving, so a rebuild in between has to mark the row again.
    updateSaving();
}

void ProfileEditPage::updateSaving() {
    // m_saving is optional, and an empty one equals no name, so after a reset this same loop frees
    // all the rows.
    for (const auto& [name, row] : m_rows) row->setSaving(m_saving == name);
}

void ProfileEditPage::saveOption(const QString& name, qint64 value) {
    // One option is saved at a time: a tap on another row meanwhile is dropped, although that row
    // is not shown as disabled.
    if (m_saving) return;
    m_saving = name;
    updateSaving();
    fireAndForget(save(QPointer<ProfileEditPage>(this), &m_repository, QPointer<UserController>(&m_controller), name,
                       value));
}

// Fills one of the three options and leaves the others unset. Switching off "remindExpire" passes
// (unset, 0, unset): 0 is a real value here and differs from an option that is not to be changed.
QCoro::Task<> ProfileEditPage::save(QPointer<ProfileEditPage> self, UserRepository* repository,
                                    QPointer<UserController> controller, QString name, qint64 value) {
    std::optional<qint64> autoRenewal;
    std::optional<qint64> remindExpire;
    std::optional<qint64> remindTraffic;
    if (name == u"autoRenewal") autoRenewal = value;
    if (name == u"remindExpire") remindExpire = value;
    if (name == u"remindTraffic") remindTraffic = value;
    std::exception_ptr error;
    try {
        QCoro::Task<> updating = repository->updateProfileOptions(autoRenewal, remindExpire, remindTraffic);
        co_await updating;
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        showErrorToast(error);
    } else {
        // The refresh comes before the toast, so the rows can already show the saved value when
        // success is announced. If the controller is gone the refresh is skipped, but the save is
        // still reported.
        if (controller) {
            QCoro::Task<> refreshing = refreshUserInfoIfCurrent(*controller);
            co_await refreshing;
        }
        AppToast::success(appText(QStringLiteral("profile.edit.saved")));
    }
    // Both toasts appear even when the page has been left; just the row state below needs the page
    // alive.
    if (!self) co_return;
    // Reset after failure as well as success, or later taps would be dropped for good.
    self->m_saving.reset();
    self->updateSaving();
}

void ProfileEditPage::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        if (auto* title = findChild<SettingsSectionHeader*>(QStringLiteral("preferenceTitle")))
            title->setText(appText(QStringLiteral("profile.edit.preference")));
        // Rows take their translated texts when they are built, so a new language means building
        // them again.
        rebuildOptions();
    }
    QWidget::changeEvent(event);
}

QWidget* createProfileEditPage() {
    ServiceRegistry& registry = ServiceRegistry::instance();
    // Both services are checked before either is fetched; the caller must handle a null page.
    if (!registry.isRegistered<UserRepository>() || !registry.isRegistered<UserController>()) return nullptr;
    return new ProfileEditPage(registry.get<UserRepository>(), registry.get<UserController>());
}

#include "moc_profile_edit_page.cpp"
