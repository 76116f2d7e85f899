/*
 * Assembles the profile tab: a fixed title bar above a pull-to-refresh view that wraps one
 * scrolling, width-limited column. The sections take care of their own updates, so the page only
 * builds them, sets their order and keeps pointers for its accessors. The header and balance card
 * receive the user controller directly, whereas the other sections are built without it. The
 * factory at the end creates the page only when that controller is registered.
 */
#include "account/ui/profile_page.h"

#include "account/profile_view.h"
#include "account/ui/logout_button.h"
#include "account/ui/profile_balance_card.h"
#include "account/ui/profile_header.h"
#include "account/ui/profile_sections.h"
#include "account/ui/profile_version_footer.h"
#include "account/user_controller.h"
#include "core/service_registry.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_scroll_area.h"
#include "core/ui/kit/background_surface.h"
#include "core/ui/kit/centered_max_width.h"
#include "core/ui/kit/cooldown_refresh_view.h"
#include "core/ui/kit/plain_text_view.h"

#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr int kSidePadding = 16;
constexpr int kMarkWidth = 4;
constexpr int kMarkHeight = 18;

// The tab's title: a short bar in the brand gradient, then "profile.title".
class ProfileTitleBar final : public QWidget {
public:
    explicit ProfileTitleBar(QWidget* parent) : QWidget(parent) {
        setFixedHeight(ProfilePage::kTitleBarHeight);
        auto* title = new PlainTextView(QString(), TextStyle{20, 700, 1.3, {}}, this);
        title->setTranslationKey(QStringLiteral("profile.title"));
        title->setColorRole([](const AppPalette& palette) { return palette.textPrimary; });
        title->setMaxLines(1);
        m_row = new QHBoxLayout(this);
        m_row->addWidget(title, 1, Qt::AlignVCenter);
        // Sets the margins once now, before any resize event has arrived; later widths are handled
        // by resizeEvent.
        placeRow();
    }

protected:
    // In a wide window the bar moves in with the centred content below it.
    int inset() const { return CenteredMaxWidth::centringInset(width(), ProfilePage::kMaxContentWidth); }
    // Leaves room for the painted bar: with no inset the title starts at 16 + 4 + 10 = 30, which
    // is 10 px right of the bar. The bar's x in paintEvent uses the same side padding and inset.
    void placeRow() {
        m_row->setContentsMargins(kSidePadding + inset() + kMarkWidth + 10, 0, kSidePadding + inset(), 0);
    }
    void resizeEvent(QResizeEvent*) override { placeRow(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF mark(kSidePadding + inset(), (height() - kMarkHeight) / 2.0, kMarkWidth, kMarkHeight);
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppPalette::of(this).brandGradient(mark));
        painter.drawRoundedRect(mark, kMarkWidth / 2.0, kMarkWidth / 2.0);
    }

private:
    QHBoxLayout* m_row;
};
}  // namespace

ProfilePage::ProfilePage(UserController& user, QWidget* parent) : QWidget(parent) {
    // Pairs with BackgroundSurface::paint in paintEvent.
    BackgroundSurface::install(this);
    setObjectName(QStringLiteral("ProfilePage"));
    m_titleBar = new ProfileTitleBar(this);

    // The column and its sections start without a parent; adding each section to the layout makes
    // it a child of the column.
    auto* column = new QWidget;
    auto* list = new QVBoxLayout(column);
    list->setContentsMargins(0, 4, 0, 24);
    list->setSpacing(12);
    m_header = new ProfileHeader(user);
    m_balance = new ProfileBalanceCard(user);
    m_settings = new ProfileSettingsSection;
    m_activity = new ProfileActivitySection;
    m_account = new ProfileAccountSection;
    m_help = new ProfileHelpSection;
    m_logout = new LogoutButton;
    m_footer = new ProfileVersionFooter;
    list->addWidget(m_header);
    list->addWidget(m_balance);
    // The first member is a translation key, not display text; ProfileSectionTitle looks it up
    // itself. The array order is the order on screen.
    const std::pair<const char*, QWidget*> groups[] = {
        {"profile.settings", m_settings},
        {"profile.activity", m_activity},
        {"profile.account", m_account},
        {"profile.help", m_help},
    };
    for (const auto& [title, group] : groups) {
        auto* heading = new ProfileSectionTitle(QString::fromLatin1(title));
        list->addWidget(heading);
        list->setSpacing(12);
        list->addWidget(group);
    }
    list->addSpacing(8);
    list->addWidget(m_logout);
    list->addWidget(m_footer);
    // Takes up spare height, so a short column stays packed at the top.
    list->addStretch(1);

    m_scroll = new AppScrollArea;
    auto* centred = new CenteredMaxWidth(column, kMaxContentWidth);
    centred->setAutoFillBackground(false);
    m_scroll->setWidget(centred);
    m_refresh = new CooldownRefreshView(m_scroll, [] { return refreshProfile(); });

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(m_titleBar);
    // Only the refresh view stretches; the title bar keeps its fixed height and does not scroll.
    outer->addWidget(m_refresh, 1);
}

void ProfilePage::paintEvent(QPaintEvent*) {
    BackgroundSurface::paint(this);
}

QWidget* createProfilePage() {
    auto* user = ServiceRegistry::instance().find<UserController>();
    // The page holds the controller by reference through its children, so there is no page without
    // one. The result has no parent, and the caller has to take ownership.
    if (!user) return nullptr;
    return new ProfilePage(*user);
}

#include "moc_profile_page.cpp"
