/*
 * Draws the widgets of the UI kit in typical states and saves pictures of them, once for each
 * screen variant of theme, locale and window size. The fixture applies the variant to the window
 * and chooses the sample texts; a test then fills a Page or opens an overlay and calls shoot(),
 * which waits and saves. States that would pass by are held for the picture: busy widgets wait on
 * slowAction(), and the burst animation is set to a fixed value. Tests with several overlays close
 * one before they open the next, so that it does not appear in the following picture.
 */
#include "support/screenshot.h"
#include "core/app_settings_controller.h"
#include "core/app_toast.h"
#include "core/async.h"
#include "core/device_locale.h"
#include "core/local_storage.h"
#include "core/ui/kit/amount_text.h"
#include "core/ui/kit/anchored_popup_menu.h"
#include "core/ui/kit/app_dialog.h"
#include "core/ui/kit/app_logo.h"
#include "core/ui/kit/app_snack_bar.h"
#include "core/ui/kit/app_text_field.h"
#include "core/ui/kit/app_tooltip.h"
#include "core/ui/kit/centered_max_width.h"
#include "core/ui/kit/confirm_dialog.h"
#include "core/ui/kit/cooldown_refresh_button.h"
#include "core/ui/kit/cooldown_refresh_view.h"
#include "core/ui/kit/icon_badge_button.h"
#include "core/ui/kit/illustrated_empty_state.h"
#include "core/ui/kit/language_picker.h"
#include "core/ui/kit/legal_agreement_text.h"
#include "core/ui/kit/link_button.h"
#include "core/ui/kit/list_loading_placeholder.h"
#include "core/ui/kit/load_error_view.h"
#include "core/ui/kit/marquee_text.h"
#include "core/ui/kit/offline_banner_host.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/kit/secondary_button.h"
#include "core/ui/kit/section_card.h"
#include "core/ui/kit/skeleton_block.h"
#include "core/ui/kit/success_burst_header.h"
#include "core/ui/kit/withdraw_method_option.h"
#include "core/ui/paint/app_animation.h"
#include "kit_fixture.h"
#include "nodes/ui/latency_badge.h"
#include "support/screen_variants.h"
#include "support/widget_events.h"

#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QScrollArea>
#include <QSet>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <numbers>

using namespace std::chrono_literals;

namespace {

// Texts that callers pass in (already translated in the app), per locale.
struct Samples {
    // samplesFor() fills these by position and all of them are strings, so a swapped or forgotten
    // entry still compiles. A new field needs its text at the same place in both lists.
    QString title, message, pay, retryLater, delete_, cancelOrder, forgot, terms, alipay, bank, usdt, cardTitle,
        cardBody, cardFooter, empty, emptyBody, addDevice, email, password, amount, notes, error, node, toastInfo,
        toastSuccess, toastWarning, toastError, menuAll, menuOnly, menuExcept, snackTitle, snackBody, dialogTitle,
        dialogBody, alertTitle, alertBody, page, tooltip;
};

// Every locale other than zh_CN gets the English texts.
Samples samplesFor(const QString& locale) {
    if (locale == u"zh_CN")
        return {"节点列表",
                "选择一个节点后即可连接",
                "立即支付",
                "稍后重试",
                "删除设备",
                "取消订单",
                "忘记密码？",
                "服务条款",
                "支付宝",
                "银行卡",
                "USDT",
                "当前套餐",
                "高级版 · 剩余 23 天",
                "查看全部订单",
                "暂无设备",
                "在其他设备登录后会显示在这里",
                "添加设备",
                "邮箱",
                "密码",
                "金额",
                "备注",
                "邮箱格式不正确",
                "日本 东京 高速专线 01",
                "已复制到剪贴板",
                "连接成功\n已切换到 新加坡 02 节点",
                "流量即将用尽",
                "网络连接失败，请检查网络后重试",
                "全部应用",
                "仅选中的应用",
                "除选中外的应用",
                "领取失败",
                "请稍后再试",
                "退出登录？",
                "退出后需要重新登录才能使用加速服务。",
                "版本更新",
                "新版本已经准备好，重启后生效。",
                "首页",
                "通知"};
    // The two literals about the new version join into one entry, so this list has one line more
    // than it has fields.
    return {"Node list",
            "Pick a node to connect",
            "Pay now",
            "Retry later",
            "Delete device",
            "Cancel order",
            "Forgot password?",
            "Terms",
            "Alipay",
            "Bank card",
            "USDT",
            "Current plan",
            "Premium · 23 days left",
            "View all orders",
            "No devices",
            "Devices you sign in on appear here",
            "Add device",
            "E-mail",
            "Password",
            "Amount",
            "Notes",
            "Invalid e-mail address",
            "Japan Tokyo Premium Line 01",
            "Copied to the clipboard",
            "Connected\nSwitched to Singapore 02",
            "Traffic almost used up",
            "Network connection failed, please check your network and retry",
            "All apps",
            "Only selected apps",
            "All but selected apps",
            "Claim failed",
            "Please try again later",
            "Log out?",
            "You need to sign in again to use the service.",
            "Update",
            "A new version is ready and applies after "
            "a restart.",
            "Home",
            "Notifications"};
}

// A page of the app: the background, a column of rows with a little air.
class Page final : public QWidget {
public:
    // Passing the page to the layout installs it as the page's layout, so widgets added later
    // become the page's children.
    explicit Page(QWidget* parent) : QWidget(parent), m_column(new QVBoxLayout(this)) {
        m_column->setContentsMargins(24, 24, 24, 24);
        m_column->setSpacing(14);
        // The page has to paint its own background, or the colour behind it would show between the
        // rows.
        setAutoFillBackground(true);
    }
    void addRow(std::initializer_list<QWidget*> widgets) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        for (QWidget* widget : widgets) row->addWidget(widget);
        // The trailing stretch takes the spare width, so the widgets keep their natural size at
        // the start of the row.
        row->addStretch();
        m_column->addLayout(row);
    }
    // For widgets that should span the column: they get no stretch beside them, unlike those in
    // addRow().
    void add(QWidget* widget) { m_column->addWidget(widget); }
    // Call this last. The stretch takes the spare height, and anything added after it would sink
    // to the bottom of the window.
    void finish() { m_column->addStretch(); }

private:
    QVBoxLayout* m_column;
};

// Sleeps far longer than any settle() in these tests, so a widget waiting for it stays in its busy
// state while the picture is taken.
QCoro::Task<> slowAction() {
    co_await TimerService::instance().sleepFor(std::chrono::hours(1));
}

// KitTest brings the window and its helpers, ScreenVariantTest the parameter that variant() reads.
class ScreenshotTest : public KitTest, public ScreenVariantTest {
public:
    void SetUp() override {
        KitTest::SetUp();
        // Needs the window, so the base SetUp runs first. The texts are chosen by the variant's
        // locale tag.
        applyScreenVariant(window.get(), variant());
        locale = variant().localeTag();
        dark = variant().dark;
        window->setAutoFillBackground(true);
        text = samplesFor(locale);
    }

    // A page filling the window whose column scrolls when it is taller.
    Page* page() {
        auto* area = new AppScrollArea(window.get());
        fillParent(area);
        // Puts the area behind the window's other children, so that overlays are drawn above it.
        area->lower();
        auto* created = new Page(nullptr);
        area->setWidget(created);
        area->show();
        return created;
    }

    // Saves the window as <theme>-<locale>-<w>x<h>-<name>.png and checks
    // that something was drawn and the layout.
    void shoot(const QString& name) {
        // Gives entry animations 600 ms to finish. The wait counts for everything on the screen,
        // so a state that should be caught halfway must not depend on running time.
        settle(600ms);
        saveScreenshot(window.get(), variant().tag() + u'-' + name);
    }

    QString locale;
    bool dark = false;
    Samples text;
};

// The colour comes from the palette that is passed in, so the caller has to choose the one for the
// variant's theme.
TextStyle body(const AppPalette& palette) {
    return TextStyle{14, 400, 1.4, palette.textPrimary};
}
}  // namespace

TEST_P(ScreenshotTest, Buttons) {
    Page* p = page();
    auto* icon = new PrimaryButton(text.pay, [] {});
    icon->setIcon(AppIcons::check);
    auto* loading = new PrimaryButton(text.pay, [] {});
    loading->setLoading(true);
    auto* danger = new PrimaryButton(text.delete_, [] {});
    danger->setDanger(true);
    p->addRow({new PrimaryButton(text.pay, [] {}), icon, loading});
    // A null action is a case of its own and differs from the empty lambda used for the other
    // buttons.
    p->addRow({new PrimaryButton(text.pay, nullptr), danger});
    auto* secondaryIcon = new SecondaryButton(text.retryLater, [] {});
    secondaryIcon->setIcon(AppIcons::refresh);
    auto* secondaryDanger = new SecondaryButton(text.cancelOrder, [] {});
    secondaryDanger->setDanger(true);
    auto* secondaryLoading = new SecondaryButton(text.retryLater, [] {});
    secondaryLoading->setLoading(true);
    p->addRow({secondaryIcon, secondaryDanger});
    p->addRow({secondaryLoading, new SecondaryButton(text.retryLater, nullptr)});
    auto* full = new PrimaryButton(text.pay, [] {});
    full->setFullWidth(true);
    // Added with add(), because the stretch that addRow() puts beside its widgets would compete
    // for the width.
    p->add(full);
    auto* muted = new LinkButton(text.forgot, [] {});
    muted->setMuted(true);
    p->addRow({new LinkButton(text.forgot, [] {}), muted, new LinkButton(text.terms, nullptr)});
    p->finish();
    shoot("buttons");
}

TEST_P(ScreenshotTest, Badges) {
    Page* p = page();
    // Four latencies from low to high, then a badge that has no value and the second flag set.
    p->addRow({new LatencyBadge(86, false), new LatencyBadge(260, false), new LatencyBadge(420, false),
               new LatencyBadge(900, false), new LatencyBadge(std::nullopt, true)});
    auto* badged = new IconBadgeButton(
        AppIcons::inbox, [] {}, [this] { return text.tooltip; });
    badged->setBadge(QString("3"));
    auto* many = new IconBadgeButton(AppIcons::inbox, [] {}, {});
    // The badge takes finished text, so the caller does the shortening to "99+" and not the
    // button.
    many->setBadge(QString("99+"));
    p->addRow({new IconBadgeButton(AppIcons::language, [] {}, {}), badged, many,
               new CooldownRefreshButton([] { return slowAction(); })});
    auto* disabled = new WithdrawMethodOption(text.usdt, false, [] {});
    // Switched off after construction; the option still gets its callback like the other two.
    disabled->setOptionEnabled(false);
    p->addRow({new WithdrawMethodOption(text.alipay, true, [] {}), new WithdrawMethodOption(text.bank, false, [] {}),
               disabled});
    p->finish();
    shoot("badges");
}

TEST_P(ScreenshotTest, Cards) {
    // The text styles below carry explicit colours, so the palette must follow the variant's theme
    // by hand.
    const AppPalette palette = dark ? AppPalette::dark() : AppPalette::light();
    Page* p = page();
    auto* plain = new PlainTextView(text.cardBody, body(palette));
    auto* card = new SectionCard(plain);
    auto* footer = new LinkButton(text.cardFooter, [] {});
    footer->setPadding(QMargins(16, 12, 16, 12));
    card->setFooter(footer);
    card->setBorder(SectionCard::Border{palette.brandTint, 0.8});
    p->add(card);
    auto* shadowed = new SectionCard(new PlainTextView(text.title, body(palette)), QMargins(14, 14, 14, 14));
    // Black at alpha 30 of 255, about 12 percent.
    shadowed->setShadows({BoxShadow{QColor(0, 0, 0, 30), QPointF(0, 6), 18, 0}});
    // The empty handler makes the card tappable, so this card shows that form as well.
    shadowed->setOnTap([] {});
    p->add(shadowed);
    auto* column = new CenteredMaxWidth(new SectionCard(new PlainTextView(text.message, body(palette))), 480);
    p->add(column);
    p->finish();
    shoot("cards");
}

TEST_P(ScreenshotTest, StatusViews) {
    Page* p = page();
    // A plain widget holds the two views side by side and goes into the column as one block.
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->addWidget(new IllustratedEmptyState(AppIcons::inbox, text.empty, text.emptyBody,
                                                new PrimaryButton(text.addDevice, [] {})));
    layout->addWidget(new LoadErrorView(std::nullopt, [] {}));
    p->add(row);
    auto* list = new QScrollArea;
    auto* rows = new QWidget;
    auto* rowsLayout = new QVBoxLayout(rows);
    for (const QString& line : {text.title, text.message, text.cardBody})
        rowsLayout->addWidget(
            new PlainTextView(line, TextStyle{14, 400, 1.4, AppPalette::of(window.get()).textPrimary}));
    list->setWidget(rows);
    list->setWidgetResizable(true);
    list->setFrameShape(QFrame::NoFrame);
    auto* refresh = new CooldownRefreshView(list, [] { return slowAction(); });
    // A fixed height keeps the list to a strip, which leaves room for the placeholders below it.
    refresh->setFixedHeight(130);
    p->add(refresh);
    auto* loadingRow = new QWidget;
    auto* skeletons = new QVBoxLayout(loadingRow);
    skeletons->addWidget(new ListLoadingPlaceholder);
    auto* small = new QHBoxLayout;
    for (auto [w, h] : {std::pair{48, 16}, std::pair{80, 16}, std::pair{80, 18}, std::pair{140, 22}})
        small->addWidget(new SkeletonBlock(w, h, 6));
    small->addStretch();
    skeletons->addLayout(small);
    // Without a width the block leaves it to the layout, while the ones above have fixed sizes.
    skeletons->addWidget(new SkeletonBlock(std::nullopt, 14, 6));
    skeletons->addWidget(new SkeletonBlock(std::nullopt, 6, 3));
    skeletons->addWidget(new SkeletonBlock(std::nullopt, 76, 12));
    p->add(loadingRow);
    p->finish();
    // Lets the page be laid out and shown before the key is sent to the list.
    settle();
    pressKey(list, Qt::Key_F5);
    // Stops here if F5 did not start the refresh, since the picture would then miss the state it
    // is meant to show. slowAction() keeps it refreshing through shoot().
    ASSERT_TRUE(refresh->isRefreshing());
    shoot("status");
}

TEST_P(ScreenshotTest, OfflineBanner) {
    // A dynamic property stands in for the network monitor's flag.
    auto* monitor = new QObject(window.get());
    monitor->setProperty("offline", true);
    // Set before the banner host is created, so that the host finds the flag already raised.
    NeighbourServices::setNetworkMonitor([monitor] { return monitor; });
    // Built without page(), because the banner host has to be the content's container and takes
    // the place of the scroll area.
    auto* content = new Page(nullptr);
    content->add(new PlainTextView(text.title, TextStyle{20, 600, 1.3, AppPalette::of(window.get()).textPrimary}));
    content->add(new LoadErrorView(text.message, [] {}));
    content->finish();
    auto* host = new OfflineBannerHost(content, window.get());
    host->setGeometry(window->rect());
    host->lower();
    host->show();
    // Makes sure that the banner is due before a picture named after it is saved.
    ASSERT_TRUE(host->isOffline());
    shoot("offline");
}

TEST_P(ScreenshotTest, TextFields) {
    Page* p = page();
    // Gives every field the same minimum width, so the states can be compared at equal size.
    auto make = [](AppTextField::Fields fields) {
        auto* field = new AppTextField(std::move(fields));
        field->setMinimumWidth(360);
        return field;
    };
    // The fields show five states: empty, focused with a hint, filled and obscured, failed with an
    // error text, and three lines tall.
    p->add(make({.label = text.email, .leadingIcon = AppIcons::email}));
    AppTextField* focused = make({.label = text.email, .hint = "name@example.com", .leadingIcon = AppIcons::email});
    p->add(focused);
    AppTextField* filled = make({.label = text.password, .obscure = true, .leadingIcon = AppIcons::lock});
    filled->setText("hunter22");
    p->add(filled);
    AppTextField* failed = make({.label = text.email, .errorText = text.error});
    failed->setText("name@");
    p->add(failed);
    AppTextField* notes = make({.label = text.notes, .maxLines = 3, .minLines = 3});
    p->add(notes);
    p->finish();
    settle();
    // The focus goes to the inner editor, and only after the settle, when the field is on the
    // screen.
    focused->editor()->setFocus();
    shoot("fields");
}

TEST_P(ScreenshotTest, TextElements) {
    const AppPalette palette = dark ? AppPalette::dark() : AppPalette::light();
    Page* p = page();
    auto* marquee = new MarqueeText(text.node, TextStyle{15, 600, 1.3, palette.textPrimary},
                                    TextStyle{15, 400, 1.3, palette.textSecondary}, 2);
    // Narrower than the node name needs at this size, so the text overflows and has a reason to
    // scroll.
    marquee->setFixedWidth(120);
    p->addRow({marquee});
    // AmountText gets its colour from the caller; the sign in the text does not have to choose it.
    p->addRow({new AmountText("+12.00", TextStyle{22, 700, 1.2, palette.success}),
               new AmountText("-3.50", TextStyle{22, 700, 1.2, palette.error}),
               new AmountText("1,234.56", TextStyle{22, 700, 1.2, palette.textPrimary})});
    p->addRow({new AppLogo(96, true), new AppLogo(76), new AppLogo(64, false, true)});
    TextStyle normal{13, 400, 1.5, palette.textSecondary};
    // The link style is a changed copy of the normal one, so size and line height stay equal
    // within the paragraph.
    TextStyle link = normal.withColor(palette.brand).withWeight(600);
    link.underline = true;
    // Takes a translation key and not finished text, unlike most widgets here that get theirs from
    // the samples.
    auto* legal = new LegalAgreementText("legal.consent.body", normal, link);
    legal->setMaximumWidth(520);
    p->add(legal);
    p->add(new LegalAgreementText("plans.checkout.agree", normal, normal.withColor(palette.brand), Qt::AlignHCenter));
    p->finish();
    // Let the marquee rest and scroll part of the way.
    settle(2600ms);
    // shoot() waits another 600 ms, so the marquee is pictured about 3200 ms after it was built.
    shoot("text");
}

TEST_P(ScreenshotTest, Toasts) {
    // An empty page serves as the background; the toasts are drawn above it.
    page()->finish();
    const std::pair<const char*, std::function<void()>> toasts[] = {
        {"toast-info", [this] { AppToast::info(text.toastInfo); }},
        {"toast-success", [this] { AppToast::success(text.toastSuccess); }},
        {"toast-warning", [this] { AppToast::warning(text.toastWarning); }},
        {"toast-error", [this] { AppToast::error(text.toastError); }},
    };
    // Nothing here dismisses a toast before the next one is shown, so the order of the table is
    // part of what is pictured.
    for (const auto& [name, show] : toasts) {
        show();
        shoot(name);
    }
}

TEST_P(ScreenshotTest, Dialogs) {
    page()->finish();
    // The probe holds the dialog's task while the dialog is open. Its answer is not looked at, as
    // only the picture matters.
    TaskProbe<bool> question(
        showAppDialog(text.dialogTitle, AppDialogOptions{.message = text.dialogBody, .destructive = true}));
    shoot("dialog");
    closeDialog();
    settle();
    AppDialogOptions busy{.message = text.dialogBody};
    // Confirming runs this action, and since it does not return in time the dialog stays open and
    // busy.
    busy.confirmAction = [] { return slowAction(); };
    TaskProbe<bool> running(showAppDialog(text.dialogTitle, std::move(busy)));
    settle();
    click(qobject_cast<ConfirmDialog*>(host->topModal()->panel())->confirmButton());
    shoot("dialog-busy");
    // The confirm action is still pending, so the layer is closed directly and not through an
    // answer.
    host->topModal()->close();
    settle();
    TaskProbe<void> alert(showAlertDialog(text.alertTitle, text.alertBody));
    shoot("alert");
    closeDialog();
}

TEST_P(ScreenshotTest, Sheets) {
    page()->finish();
    // The settings are stored in a temporary directory. It is declared first, so it is removed
    // after the storage and the settings that use it.
    QTemporaryDir dir;
    auto storage = LocalStorage::load(dir.filePath("support"));
    AppSettingsController settings(*storage);
    settings.load();
    // Set after load(), so the sheet appears in the variant's locale whatever the new settings
    // chose.
    AppTranslations::instance().setCurrentLocale(locale);
    fireAndForget(openLanguagePicker(settings));
    shoot("sheet-language");
    // The picker was opened on the local settings object, so it must be closed and settled before
    // that object goes out of scope.
    closeDialog();
    settle();
}

TEST_P(ScreenshotTest, PopupMenuTooltipSnackBarAndBurst) {
    Page* p = page();
    auto* anchor = new IconBadgeButton(
        AppIcons::language, [] {}, [this] { return text.tooltip; });
    p->addRow({anchor});
    // Never started in this test. It stays where setValue() puts it below, so each run draws the
    // same moment of the burst.
    AppAnimation burst(650ms);
    // Computed and not random, so the picture can be repeated. Particle 4, for example, gets the
    // angle 4 * 2 * pi / 14, about 1.8, then 44 + 8 * 1 = 52, 3.5 + 0 = 3.5 and 0.03 * 0 = 0.
    QList<BurstParticle> particles;
    for (int i = 0; i < 14; ++i)
        particles.append({i * 2 * std::numbers::pi / 14, 44.0 + 8 * (i % 3), 3.5 + (i % 2), 0.03 * (i % 4), 0});
    auto* header = new SuccessBurstHeader(&burst, particles, AppPalette::of(window.get()).success);
    header->setFixedWidth(300);
    p->add(header);
    p->finish();
    settle();
    burst.setValue(0.45);
    // The second item carries the flag that the other two leave false, so one picture shows both
    // forms.
    QList<PopupMenuItem> items{{0, text.menuAll, AppIcons::language, false},
                               {1, text.menuOnly, AppIcons::check, true},
                               {2, text.menuExcept, AppIcons::close, false}};
    TaskProbe<std::optional<int>> menu(AnchoredPopupMenu::show<int>(anchor, items));
    shoot("popup-menu");
    // The menu has to be gone before the anchor is hovered, or it would cover the tooltip's
    // picture.
    closeDialog();
    settle();
    hover(anchor);
    // Waits for the tooltip before the snack bar is added, so that the last picture holds both
    // together with the burst.
    settle(600ms);
    showSnackBar(text.snackTitle, text.snackBody);
    shoot("tooltip-snackbar-burst");
}

// TEST_P bodies run only for the parameters instantiated here, so without this line no picture
// would be taken.
INSTANTIATE_SCREEN_VARIANTS(ScreenshotTest);
