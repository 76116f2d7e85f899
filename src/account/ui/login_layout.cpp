/*
 * Shows the account forms (sign-in, sign-up, quick sign-up and password reset) one at a time and
 * slides between them. LoginLayout listens to the controller's mode and builds a fresh LoginForm
 * for each; the form builds its header, fields and footer, then mirrors the controller's texts,
 * errors and busy state. Entered text is kept in the controller, so a form can be thrown away and
 * rebuilt at any change of mode or language. During a change the old form is just a picture and
 * the new one is drawn through an effect. Mode changes that start from a form or a back key first
 * pass through unfocusThen, which drops the keyboard focus.
 */
#include "account/ui/login_layout.h"

#include "account/login_controller.h"
#include "account/ui/account_icons.h"
#include "account/ui/field_icon_button.h"
#include "account/ui/password_field.h"
#include "account/ui/register_choice_sheet.h"
#include "core/app_log.h"
#include "core/app_navigator.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/timer_service.h"
#include "core/ui/kit/app_logo.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_scroll_area.h"
#include "core/ui/kit/app_scroll_bar.h"
#include "core/ui/kit/app_text_field.h"
#include "core/ui/kit/background_surface.h"
#include "core/ui/kit/cached_text.h"
#include "core/ui/kit/icon_badge_button.h"
#include "core/ui/kit/link_button.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/kit/secondary_button.h"
#include "core/ui/paint/app_animation.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>
#include <QtMath>

using namespace std::chrono_literals;

namespace {
constexpr char kEmailHint[] = "name@example.com";
// These bullets lie outside Latin-1, so this hint is read with fromUtf8, unlike the other two.
constexpr char kPasswordHint[] = "••••••••";
constexpr char kInviteHint[] = "ABCD1234";

QColor secondaryText(const AppPalette& palette) {
    return palette.textSecondary;
}

// One line of text with letter spacing, which the kit's text views do not
// carry: the wordmark and the form titles.
class SpacedText : public QWidget {
public:
    // The spacing is a function and not a number, so it is asked again at each measure and paint
    // and can follow the language.
    SpacedText(QString key, qreal size, int weight, std::function<qreal()> spacing, Qt::Alignment alignment,
               QWidget* parent)
        : QWidget(parent),
          m_key(std::move(key)),
          m_size(size),
          m_weight(weight),
          m_spacing(std::move(spacing)),
          m_alignment(alignment) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QString text() const { return appText(m_key); }
    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        // The height comes from the font size alone: 20 gives 26, and 28 gives 36.4, rounded up to
        // 37. AuthHeader relies on this height when it places the title.
        return QSize(qCeil(metrics.horizontalAdvance(text())), qCeil(m_size * 1.3));
    }

protected:
    // Hides QWidget::font(), so measuring and painting share the same letter spacing. If one of
    // them used the plain font, the text would not fit its measured width.
    QFont font() const {
        QFont font = TextStyle{m_size, m_weight, 1.3, QColor()}.font();
        font.setLetterSpacing(QFont::AbsoluteSpacing, m_spacing());
        return font;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(font());
        painter.setPen(AppPalette::of(this).textPrimary);
        drawCachedText(painter, QRectF(rect()), static_cast<int>(m_alignment | Qt::AlignVCenter), text());
    }
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::LanguageChange) {
            // The text is looked up by key on each use, so a language change only needs a new size
            // and a repaint.
            updateGeometry();
            update();
        }
        QWidget::changeEvent(event);
    }

private:
    QString m_key;
    qreal m_size;
    int m_weight;
    std::function<qreal()> m_spacing;
    Qt::Alignment m_alignment;
};

// The view gets a translation key and not a fixed text. `parent` may be null: the header that
// receives the view becomes its parent.
PlainTextView* keyText(const QString& key, const TextStyle& style, PlainTextView::ColorRole role, QWidget* parent,
                       Qt::Alignment alignment = Qt::AlignLeft) {
    auto* view = new PlainTextView(parent);
    view->setStyle(style);
    view->setColorRole(std::move(role));
    view->setAlignment(alignment);
    view->setTranslationKey(key);
    return view;
}

// Draws its widget shifted sideways and faded: the form that comes in.
class SlideFadeEffect : public QGraphicsEffect {
public:
    explicit SlideFadeEffect(QObject* parent) : QGraphicsEffect(parent) {}
    // Stores the new position and asks for a redraw. The widget itself does not move, so its
    // geometry and layout stay as they are during the slide.
    void set(qreal dx, qreal opacity) {
        m_dx = dx;
        m_opacity = opacity;
        update();
    }

protected:
    void draw(QPainter* painter) override {
        QPoint offset;
        // With logical coordinates `offset` tells where the picture belongs in the widget's own
        // system. It must be added back before the sideways shift, and NoPad keeps the picture at
        // the source's size.
        const QPixmap picture = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        painter->save();
        painter->setOpacity(m_opacity);
        painter->drawPixmap(QPointF(offset) + QPointF(m_dx, 0), picture);
        painter->restore();
    }

private:
    qreal m_dx = 0;
    qreal m_opacity = 1;
};

// The still picture of the form that leaves.
class OutgoingPicture : public QWidget {
public:
    OutgoingPicture(QPixmap picture, QWidget* parent) : QWidget(parent), m_picture(std::move(picture)) {
        // The picture lies above the new form while it fades, so clicks have to pass through it to
        // reach the fields below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void set(qreal dx, qreal opacity) {
        m_dx = dx;
        m_opacity = opacity;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setOpacity(m_opacity);
        painter.drawPixmap(QPointF(m_dx, 0), m_picture);
    }

private:
    QPixmap m_picture;
    qreal m_dx = 0;
    qreal m_opacity = 1;
};

// A form's header, placed by hand so that it can take less height when the
// window is low. Sign-in: the logo, 12, the wordmark, 12, the welcome text,
// 40; compact, a smaller logo beside the wordmark, 8, the welcome text, 16.
// The other modes: the back button, 24, the title (8 and the subtitle), 32;
// compact, the title beside the back button, (8 and the subtitle), 20.
class AuthHeader : public QWidget {
public:
    static constexpr int kCompactLogo = 36;

    // Takes over all the parts, and any but the title may be null. A logo selects the sign-in
    // arrangement, which also needs the text. Without a logo the back button is required and the
    // text is an optional subtitle.
    AuthHeader(QWidget* logo, QWidget* smallLogo, SpacedText* title, PlainTextView* text, IconBadgeButton* back,
               QWidget* parent)
        : QWidget(parent), m_logo(logo), m_smallLogo(smallLogo), m_title(title), m_text(text), m_back(back) {
        for (QWidget* part : {m_logo, m_smallLogo, static_cast<QWidget*>(m_title), static_cast<QWidget*>(m_text),
                              static_cast<QWidget*>(m_back)})
            if (part) part->setParent(this);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // The welcome text or subtitle can wrap, so the header's height depends on its width and
        // the layout has to ask heightForWidth.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        place();
    }

    bool isCompact() const { return m_compact; }
    void setCompact(bool compact) {
        // LoginForm::place() calls this on every pass. Returning early when nothing changes keeps
        // updateGeometry from starting another pass each time.
        if (compact == m_compact) return;
        m_compact = compact;
        place();
        updateGeometry();
    }
    // The height at `width` in either arrangement.
    int heightFor(int width, bool compact) const { return arrange(width, compact, false); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return heightFor(width, m_compact); }
    QSize sizeHint() const override { return QSize(kMaxWidth, heightFor(kMaxWidth, m_compact)); }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    bool event(QEvent* event) override {
        // A text of another language or size: placed again.
        if (event->type() == QEvent::LayoutRequest) {
            place();
            updateGeometry();
        }
        return QWidget::event(event);
    }

private:
    static constexpr int kMaxWidth = LoginLayout::kMaxContentWidth;

    // Measuring and placing share arrange(), so the height reported to the layout cannot drift
    // from where the parts really go.
    void place() { arrange(width(), m_compact, true); }

    // Lays the parts out at `width` (when `apply`) and answers the height.
    int arrange(int width, bool compact, bool apply) const {
        // Does nothing while only measuring or for a missing part, so the arithmetic below can run
        // unchanged in both uses.
        auto put = [apply](QWidget* part, int x, int y, int w, int h) {
            if (apply && part) part->setGeometry(x, y, w, h);
        };
        const int titleHeight = m_title->sizeHint().height();
        int y = 0;
        if (m_logo) {
            // Sign-in.
            if (apply) {
                // Exactly one of the two logos shows. This happens only when applying, so
                // measuring the other arrangement does not make them flicker.
                if (m_smallLogo) m_smallLogo->setVisible(compact);
                m_logo->setVisible(!compact);
            }
            const int titleWidth = std::min(width, m_title->sizeHint().width());
            if (compact) {
                const int row = std::max(kCompactLogo, titleHeight);
                // The title gives way first in a narrow window: it gets what is left after the
                // logo and the 10 px gap, but never less than 0.
                const int titleRoom = std::max(0, std::min(titleWidth, width - kCompactLogo - 10));
                // Centres logo and title as one group. At width 400 with a title of 150 by 26, the
                // group is 36 + 10 + 150 = 196 wide and starts at 102; the title begins at 148,
                // and 5 px down in the 36 px row.
                const int left = (width - (kCompactLogo + 10 + titleRoom)) / 2;
                put(m_smallLogo, left, (row - kCompactLogo) / 2, kCompactLogo, kCompactLogo);
                put(m_title, left + kCompactLogo + 10, (row - titleHeight) / 2, titleRoom, titleHeight);
                y = row + 8;
            } else {
                // The logo's height also serves as its width, as it is placed in a square.
                const int logo = m_logo->sizeHint().height();
                put(m_logo, (width - logo) / 2, 0, logo, logo);
                y = logo + 12;
                // The title gets the full width here and is centred by its own alignment, not by
                // its position.
                put(m_title, 0, y, width, titleHeight);
                y += titleHeight + 12;
            }
            const int textHeight = m_text->heightForWidth(width);
            put(m_text, 0, y, width, textHeight);
            return y + textHeight + (compact ? 16 : 40);
        }
        // At least 40 by 40, however small the button's own size hint is.
        const QSize back = m_back->sizeHint().expandedTo(QSize(40, 40));
        if (compact) {
            // With a back button of 40 and a title 37 high, the row is 40 and the title starts at
            // x = 40 + 12 = 52. Without a subtitle the whole header takes 40 + 20 = 60.
            const int row = std::max(back.height(), titleHeight);
            put(m_back, 0, (row - back.height()) / 2, back.width(), back.height());
            const int left = back.width() + 12;
            put(m_title, left, (row - titleHeight) / 2, std::max(0, width - left), titleHeight);
            y = row;
        } else {
            put(m_back, 0, 0, back.width(), back.height());
            // The same parts stacked without a subtitle take 40 + 24 + 37 + 32 = 133, so the
            // compact form saves 73 px.
            y = back.height() + 24;
            put(m_title, 0, y, width, titleHeight);
            y += titleHeight;
        }
        if (m_text) {
            // The 8 px gap belongs to the subtitle and is left out with it.
            y += 8;
            const int textHeight = m_text->heightForWidth(width);
            put(m_text, 0, y, width, textHeight);
            y += textHeight;
        }
        return y + (compact ? 20 : 32);
    }

    QWidget* m_logo;
    QWidget* m_smallLogo;
    SpacedText* m_title;
    PlainTextView* m_text;
    IconBadgeButton* m_back;
    bool m_compact = false;
};

}  // namespace

// The form of one mode: header, fields and footer, bound to the controller.
class LoginForm : public QWidget {
public:
    // The order matters: the builders create the widgets, then the signals are connected, then the
    // four update calls run. Those calls use m_submit and m_switch without a test, so they cannot
    // come before buildFooter().
    LoginForm(LoginController& controller, LoginLayout& page, AuthMode mode, QWidget* parent)
        : QWidget(parent), m_controller(controller), m_page(page), m_mode(mode) {
        // The header and the fields scroll; the buttons stay under them, and
        // at the window's bottom edge when the whole form does not fit.
        m_scroll = new AppScrollArea(this);
        m_content = new QWidget(m_scroll);
        m_content->setAutoFillBackground(false);
        m_column = centredColumn(
            m_content, QMargins(LoginLayout::kPagePadding, LoginLayout::kPagePadding, LoginLayout::kPagePadding, 0));
        m_scroll->setWidget(m_content);
        m_footer = new QWidget(this);
        m_footerColumn = centredColumn(
            m_footer, QMargins(LoginLayout::kPagePadding, 0, LoginLayout::kPagePadding, LoginLayout::kPagePadding));
        // Scroll content and footer ask for a new layout when their children change size, for
        // instance when an error line appears. The filter turns that into another place().
        m_content->installEventFilter(this);
        m_footer->installEventFilter(this);
        buildHeader();
        buildBody();
        buildFooter();
        connect(&controller, &LoginController::busyChanged, this, [this] { updateBusy(); });
        connect(&controller, &LoginController::errorsChanged, this, [this] { updateErrors(); });
        connect(&controller, &LoginController::passwordVisibleChanged, this, [this] { updateVisibility(); });
        connect(&controller, &LoginController::passwordFilledChanged, this, [this] { updateVisibility(); });
        connect(&controller, &LoginController::codeCountdownChanged, this, [this] { updateSendCode(); });
        connect(&controller, &LoginController::codeSendingChanged, this, [this] { updateSendCode(); });
        // Modes differ in their fields, so any of these three pointers may be null; bindText then
        // does nothing.
        bindText(m_email, &LoginController::emailTextChanged, &LoginController::emailText);
        bindText(m_password, &LoginController::passwordTextChanged, &LoginController::passwordText);
        bindText(m_invite, &LoginController::inviteTextChanged, &LoginController::inviteText);
        // The signals report only later changes, so the present state is fetched once here. A form
        // built during a running request thus starts out busy.
        updateBusy();
        updateErrors();
        updateVisibility();
        updateSendCode();
    }

    AuthMode mode() const { return m_mode; }
    bool isHeaderCompact() const { return m_header->isCompact(); }
    bool isFooterPinned() const { return m_footerPinned; }

    AppTextField* m_email = nullptr;
    AppTextField* m_password = nullptr;
    AppTextField* m_confirm = nullptr;
    AppTextField* m_invite = nullptr;
    AppTextField* m_code = nullptr;
    FieldIconButton* m_eye = nullptr;
    SecondaryButton* m_sendCode = nullptr;
    PrimaryButton* m_submit = nullptr;
    SecondaryButton* m_switch = nullptr;
    IconBadgeButton* m_back = nullptr;
    LinkButton* m_forget = nullptr;
    LinkButton* m_quickHint = nullptr;

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The filter sees the event before the widget does. The placing is therefore queued, so
        // the widget's own layout has dealt with the change before heights are measured.
        if ((watched == m_content || watched == m_footer) && event->type() == QEvent::LayoutRequest)
            QMetaObject::invokeMethod(
                this, [this] { place(); }, Qt::QueuedConnection);
        return QWidget::eventFilter(watched, event);
    }

private:
    // A column at most the content width wide, centred in `owner` inside `margins`.
    static QVBoxLayout* centredColumn(QWidget* owner, const QMargins& margins) {
        auto* row = new QHBoxLayout(owner);
        row->setContentsMargins(margins);
        row->setSpacing(0);
        row->addStretch(1);
        auto* box = new QWidget(owner);
        box->setMaximumWidth(LoginLayout::kMaxContentWidth);
        box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        // The factor 100 against 1 and 1 gives the box nearly all the width until it reaches its
        // maximum. Beyond that the two stretches share the rest evenly, which keeps the box in the
        // middle.
        row->addWidget(box, 100);
        row->addStretch(1);
        return column;
    }

    static int heightAt(QWidget* widget, int width) {
        // Widgets with wrapping text answer by width; for the others heightForWidth has no answer,
        // so the size hint is used.
        return widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
    }

    // The form centred in the page while it fits, its header compact when
    // only that makes it fit; otherwise the fields scroll above the buttons.
    void place() {
        // Example with a full header of 200, a compact one of 100, other content of 300 and a
        // footer of 150. At height 700 the full form (650) fits and starts at 25. At 600 only the
        // compact form (550) fits, and it also starts at 25. At 500 neither fits, so the footer is
        // pinned at y = 350 and the fields scroll in the 350 above it.
        const int w = width();
        const int h = height();
        const int columnWidth = std::min(LoginLayout::kMaxContentWidth, std::max(0, w - 2 * LoginLayout::kPagePadding));
        const int header = m_header->heightFor(columnWidth, m_header->isCompact());
        // The content's height includes the header as it stands now. Subtracting that same
        // arrangement leaves a rest that does not depend on it.
        const int rest = heightAt(m_content, w) - header;
        const int footer = heightAt(m_footer, w);
        // The test always uses the full header's height, even while the compact one is shown. The
        // outcome therefore depends only on the window and the content, and the header does not
        // flip back and forth between passes.
        const bool fitsFull = rest + m_header->heightFor(columnWidth, false) + footer <= h;
        m_header->setCompact(!fitsFull);
        const int content = rest + m_header->heightFor(columnWidth, !fitsFull);
        m_footerPinned = content + footer > h;
        if (!m_footerPinned) {
            const int top = (h - content - footer) / 2;
            m_scroll->setGeometry(0, top, w, content);
            m_footer->setGeometry(0, top + content, w, footer);
        } else {
            // A window lower than the footer would give a negative height, so the scroll area
            // stops at 0.
            m_scroll->setGeometry(0, 0, w, std::max(0, h - footer));
            // The fields then scroll: the buttons keep clear of the bar, in their column.
            m_footer->setGeometry(0, h - footer, std::max(0, w - AppScrollBar::kThickness), footer);
        }
    }

    // Runs `action` (a mode change) after the keyboard has gone.
    void goTo(AuthMode mode) {
        // Captures the controller and not the form: setMode replaces the form, and the form may
        // also go during the wait for the keyboard.
        QPointer<LoginController> controller(&m_controller);
        fireAndForget(unfocusThen([controller, mode] {
            if (controller) controller->setMode(mode);
        }));
    }

    void buildHeader() {
        if (m_mode == AuthMode::login) {
            auto* wordmark = new SpacedText(
                QStringLiteral("brand.wordmark"), 20, 700,
                [] {
                    // Any locale that starts with "zh", such as "zh_TW", gets the wide spacing. An
                    // unset locale becomes an empty text and gets the narrow one.
                    return AppTranslations::instance().currentLocale().value_or(QString()).startsWith(u"zh") ? 2.0
                                                                                                             : -0.3;
                },
                Qt::AlignHCenter, this);
            // The parts are made without a parent or with the form as parent; AuthHeader makes
            // itself the parent of them all.
            m_header = new AuthHeader(new AppLogo(64, false, false),
                                      new AppLogo(AuthHeader::kCompactLogo, false, false), wordmark,
                                      keyText(QStringLiteral("auth.login.welcome"), TextStyle{14, 400, 1.45, QColor()},
                                              secondaryText, nullptr, Qt::AlignHCenter),
                                      nullptr, this);
            m_column->addWidget(m_header);
            return;
        }
        m_back = new IconBadgeButton(
            AccountIcons::arrowBack, [this] { goTo(AuthMode::login); },
            [] { return appText(QStringLiteral("auth.switchToLogin")); }, this);
        // Sign-in has already returned above, so the last alternative stands for the reset form.
        const QString title = m_mode == AuthMode::register_       ? QStringLiteral("auth.register.title")
                              : m_mode == AuthMode::quickRegister ? QStringLiteral("auth.quickRegister.title")
                                                                  : QStringLiteral("auth.reset.title");
        PlainTextView* subtitle = m_mode == AuthMode::quickRegister
                                      ? keyText(QStringLiteral("auth.quickRegister.subtitle"),
                                                TextStyle{14, 400, 1.45, QColor()}, secondaryText, nullptr)
                                      : nullptr;
        m_header = new AuthHeader(nullptr, nullptr,
                                  new SpacedText(
                                      title, 28, 700, [] { return -0.2; }, Qt::AlignLeft, nullptr),
                                  subtitle, m_back, this);
        m_column->addWidget(m_header);
    }

    // The sign-up and reset forms check several fields at once: their error
    // lines keep their room, so the form does not move when errors appear.
    bool reservesErrorLines() const { return m_mode == AuthMode::register_ || m_mode == AuthMode::forget; }

    // Sets the error line rule in one place for the fields it makes. codeRow() builds its field
    // itself, because that one belongs to the row, and sets the same flag there.
    AppTextField* field(AppTextField::Fields fields) {
        fields.reservesErrorLine = reservesErrorLines();
        return new AppTextField(std::move(fields), this);
    }

    AppTextField* emailField() {
        AppTextField::Fields fields;
        // The label is a fixed text from the moment of building. This is why LoginLayout rebuilds
        // the form when the language changes.
        fields.label = appText(QStringLiteral("auth.email"));
        fields.hint = QString::fromLatin1(kEmailHint);
        fields.keyboardType = AppTextField::KeyboardType::emailAddress;
        fields.leadingIcon = AccountIcons::mailOutline;
        fields.autofillHints = {QStringLiteral("username"), QStringLiteral("email")};
        return field(std::move(fields));
    }

    AppTextField* passwordField() {
        AppTextField::Fields fields;
        fields.label = appText(QStringLiteral("auth.password"));
        fields.hint = QString::fromUtf8(kPasswordHint);
        fields.obscure = true;
        fields.leadingIcon = AccountIcons::lockOutline;
        QPointer<LoginController> controller(&m_controller);
        // The button only toggles the controller's flag; updateVisibility() then sets the icon and
        // the field from the signal that follows.
        m_eye = new FieldIconButton(AccountIcons::visibility, 20, [controller] {
            if (controller) controller->togglePasswordVisible();
        });
        fields.trailing = m_eye;
        // A filled-in password is replaced by the first edit, never added to.
        fields.formatters = {[controller](const TextEditValue& before, const TextEditValue& after) {
            // The controller decides what an edit leaves in the field. Once it is gone, the edit
            // is taken as typed.
            return controller ? controller->passwordEdit(before, after) : after;
        }};
        fields.autofillHints = {m_mode == AuthMode::login ? QStringLiteral("password") : QStringLiteral("newPassword")};
        AppTextField* password = field(std::move(fields));
        if (m_mode == AuthMode::login) {
            // Enter in the password field signs in; the controller ignores it while busy.
            connect(password, &AppTextField::submitted, this, [controller] {
                if (controller) fireAndForget(controller->submit());
            });
        }
        return password;
    }

    AppTextField* confirmField() {
        AppTextField::Fields fields;
        fields.label = appText(QStringLiteral("auth.confirmPassword"));
        fields.hint = QString::fromUtf8(kPasswordHint);
        fields.obscure = true;
        fields.leadingIcon = AccountIcons::lockOutline;
        fields.autofillHints = {QStringLiteral("newPassword")};
        AppTextField* confirm = field(std::move(fields));
        // The text is restored before the connection is made, so the controller's own value is not
        // sent back to it. This is what keeps the entry when the form is rebuilt.
        confirm->setText(m_controller.confirmation());
        connect(confirm, &AppTextField::textChanged, &m_controller, &LoginController::setConfirmation);
        return confirm;
    }

    // `withError` covers two things: whether the label may say the code is required, and whether
    // updateErrors() shows the controller's invite error under the field. Quick registration
    // passes false and gets neither.
    AppTextField* inviteField(bool withError) {
        AppTextField::Fields fields;
        fields.label =
            appText(withError && m_controller.inviteCodeRequired() ? QStringLiteral("auth.inviteCode.required")
                                                                   : QStringLiteral("auth.inviteCode"));
        fields.hint = QString::fromLatin1(kInviteHint);
        fields.leadingIcon = AccountIcons::cardGiftcard;
        AppTextField* invite = field(std::move(fields));
        m_showInviteError = withError;
        return invite;
    }

    QWidget* codeRow() {
        auto* row = new QWidget(this);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        AppTextField::Fields fields;
        fields.label = appText(QStringLiteral("auth.emailCode"));
        fields.hint = appText(QStringLiteral("auth.emailCodeHint"));
        fields.keyboardType = AppTextField::KeyboardType::number;
        fields.leadingIcon = AccountIcons::verified;
        fields.reservesErrorLine = reservesErrorLines();
        m_code = new AppTextField(std::move(fields), row);
        m_code->setText(m_controller.emailCode());
        // The controller gets the code without outer blanks, while the field keeps what was typed.
        connect(m_code, &AppTextField::textChanged, this,
                [this](const QString& text) { m_controller.setEmailCode(text.trimmed()); });
        layout->addWidget(m_code, 1, Qt::AlignTop);
        QPointer<LoginController> controller(&m_controller);
        // Created without an action. updateSendCode() supplies label, loading state and tap, and
        // the constructor calls it once at the end.
        m_sendCode = new SecondaryButton(appText(QStringLiteral("auth.sendCode")), {}, row);
        m_sendCode->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // As wide as its longest text in this language, so the code field keeps its width while counting down.
        m_sendCode->setReservedLabels(
            {appText(QStringLiteral("auth.sendCode")), QString::number(LoginController::kCodeCountdownSeconds) + u's'});
        layout->addWidget(m_sendCode, 0, Qt::AlignTop);
        return row;
    }

    // Creates just the fields that the mode needs and leaves the other pointers null. The update
    // functions and LoginLayout's accessors depend on that to tell what the form has.
    void buildBody() {
        switch (m_mode) {
            case AuthMode::login: {
                m_email = emailField();
                m_column->addWidget(m_email);
                m_column->addSpacing(16);
                m_password = passwordField();
                m_column->addWidget(m_password);
                m_column->addSpacing(8);
                // The empty action is filled in by updateBusy(), which also takes it away again
                // during a request.
                m_forget = new LinkButton(appText(QStringLiteral("auth.forget")), {}, this);
                m_forget->setLabelKey(QStringLiteral("auth.forget"));
                m_column->addWidget(m_forget, 0, Qt::AlignRight);
                break;
            }
            case AuthMode::register_: {
                m_email = emailField();
                m_column->addWidget(m_email);
                // Read once while the form is built, like emailVerifyRequired() below; this form
                // does not listen for changes of either.
                if (m_controller.quickRegisterEnabled()) {
                    m_column->addSpacing(8);
                    m_quickHint = new LinkButton(appText(QStringLiteral("auth.register.quickHint")), {}, this);
                    m_quickHint->setLabelKey(QStringLiteral("auth.register.quickHint"));
                    m_column->addWidget(m_quickHint, 0, Qt::AlignLeft);
                }
                m_column->addSpacing(16);
                m_password = passwordField();
                m_column->addWidget(m_password);
                m_column->addSpacing(16);
                m_confirm = confirmField();
                m_column->addWidget(m_confirm);
                m_column->addSpacing(16);
                m_invite = inviteField(true);
                m_column->addWidget(m_invite);
                if (m_controller.emailVerifyRequired()) {
                    m_column->addSpacing(16);
                    m_column->addWidget(codeRow());
                }
                break;
            }
            case AuthMode::forget: {
                m_email = emailField();
                m_column->addWidget(m_email);
                m_column->addSpacing(16);
                m_column->addWidget(codeRow());
                m_column->addSpacing(16);
                m_password = passwordField();
                m_column->addWidget(m_password);
                m_column->addSpacing(16);
                m_confirm = confirmField();
                m_column->addWidget(m_confirm);
                break;
            }
            case AuthMode::quickRegister: {
                m_invite = inviteField(false);
                m_column->addWidget(m_invite);
                break;
            }
        }
        if (m_invite) {
            connect(m_invite, &AppTextField::textChanged, this, [this](const QString& text) {
                // Two values are kept: the raw text, which fills the field again after a rebuild,
                // and the trimmed code. Typing " AB12 " stores " AB12 " as the text and "AB12" as
                // the code.
                m_controller.setInviteText(text);
                m_controller.setInviteCode(text.trimmed());
            });
        }
    }

    void buildFooter() {
        // The gap is part of the footer and not of the scrolling content, so it stays above the
        // buttons when the footer is pinned.
        m_footerColumn->addSpacing(24);
        const QString submitKey = m_mode == AuthMode::login           ? QStringLiteral("auth.login.submit")
                                  : m_mode == AuthMode::register_     ? QStringLiteral("auth.register.submit")
                                  : m_mode == AuthMode::quickRegister ? QStringLiteral("auth.quickRegister.submit")
                                                                      : QStringLiteral("auth.reset.submit");
        m_submit = new PrimaryButton(appText(submitKey), {}, this);
        m_submit->setLabelKey(submitKey);
        m_submit->setFullWidth(true);
        m_footerColumn->addWidget(m_submit);
        m_footerColumn->addSpacing(12);
        const QString switchKey =
            m_mode == AuthMode::login ? QStringLiteral("auth.switchToRegister") : QStringLiteral("auth.switchToLogin");
        m_switch = new SecondaryButton(appText(switchKey), {}, this);
        m_switch->setLabelKey(switchKey);
        m_switch->setFullWidth(true);
        m_footerColumn->addWidget(m_switch);
    }

    // Ties a field to one text of the controller, given as its change signal and its getter. The
    // field is the connection's context, so the link ends when the form is deleted.
    template <typename Signal, typename Getter>
    void bindText(AppTextField* target, Signal changed, Getter getter) {
        if (!target) return;
        // The present text goes in before any connection of this function exists, so filling the
        // field sets off none of them.
        target->setText((m_controller.*getter)());
        connect(&m_controller, changed, target, [target](const QString& text) {
            // The comparison ends the echo: typing updates the controller, its signal comes back
            // here, and the field already holds that text.
            if (target->text() != text) target->setText(text);
        });
        // Only email and password are linked back to the controller here. The invite field is
        // linked in buildBody(), as it stores two values.
        if (target == m_email)
            connect(target, &AppTextField::textChanged, &m_controller, &LoginController::setEmailText);
        else if (target == m_password)
            connect(target, &AppTextField::textChanged, &m_controller, &LoginController::setPasswordText);
    }

    // Rewires the buttons for the current state. While a request runs they get an empty action, so
    // neither a second submit nor a change of mode can start from them.
    void updateBusy() {
        const bool busy = m_controller.busy();
        QPointer<LoginController> controller(&m_controller);
        m_submit->setLoading(busy);
        // The empty side is spelled out as std::function because both sides of the conditional
        // need a common type, and the lambda converts to it.
        m_submit->setOnTap(busy ? std::function<void()>() : [controller] {
            if (controller) fireAndForget(controller->submit());
        });
        if (busy) {
            m_switch->setOnTap({});
        } else if (m_mode == AuthMode::login) {
            // The action belongs to the page, because choosing a mode replaces this form while the
            // page's coroutine is still running.
            QPointer<LoginLayout> page(&m_page);
            m_switch->setOnTap([page] {
                if (page) fireAndForget(page->openRegisterChoice());
            });
        } else {
            // Capturing the form is fine for this handler: the button is the form's own descendant
            // and goes with it, and goTo() carries on with the controller only.
            m_switch->setOnTap([this] { goTo(AuthMode::login); });
        }
        if (m_back) m_back->setOnTap(busy ? std::function<void()>() : [this] { goTo(AuthMode::login); });
        if (m_forget) m_forget->setOnTap(busy ? std::function<void()>() : [this] { goTo(AuthMode::forget); });
        if (m_quickHint)
            m_quickHint->setOnTap(busy ? std::function<void()>() : [this] { goTo(AuthMode::quickRegister); });
    }

    void updateErrors() {
        if (m_email) m_email->setErrorText(m_controller.emailError());
        if (m_password) m_password->setErrorText(m_controller.passwordError());
        if (m_confirm) m_confirm->setErrorText(m_controller.confirmationError());
        // Quick registration has an invite field but shows no error under it.
        if (m_invite && m_showInviteError) m_invite->setErrorText(m_controller.inviteError());
        if (m_code) m_code->setErrorText(m_controller.codeError());
    }

    // The two flags serve different fields: the password follows passwordRevealed(), while the
    // confirmation follows the plain toggle. The eye's icon goes with the password field, so it
    // matches what the user sees there.
    void updateVisibility() {
        const bool visible = m_controller.passwordVisible();
        const bool revealed = m_controller.passwordRevealed();
        if (m_password) setFieldObscured(m_password, !revealed);
        if (m_confirm) setFieldObscured(m_confirm, !visible);
        // A struck-through eye while the password shows; none while the
        // field holds the saved password, which is never shown.
        if (m_eye) {
            m_eye->setIcon(revealed ? AccountIcons::visibilityOff : AccountIcons::visibility);
            m_eye->setVisible(!m_controller.passwordFilled());
        }
    }

    void updateSendCode() {
        // Only sign-up with email verification and the reset form have this button.
        if (!m_sendCode) return;
        const int countdown = m_controller.codeCountdown();
        const bool sending = m_controller.codeSending();
        // From 1 upwards the label is the seconds left, such as "59s"; at 0 or below it is the
        // normal text.
        m_sendCode->setLabel(countdown < 1 ? appText(QStringLiteral("auth.sendCode"))
                                           : QString::number(countdown) + u's');
        m_sendCode->setLoading(sending);
        QPointer<LoginController> controller(&m_controller);
        // A tap works only when the countdown is over and no request is under way; in any other
        // state the action is empty.
        m_sendCode->setOnTap(countdown < 1 && !sending ? std::function<void()>([controller] {
            if (controller) fireAndForget(controller->sendCode());
        })
                                                       : std::function<void()>());
    }

    // A plain reference, so the controller must outlive the form. Callbacks that may run later
    // hold a QPointer instead.
    LoginController& m_controller;
    LoginLayout& m_page;
    AuthMode m_mode;
    AppScrollArea* m_scroll;
    QWidget* m_content;
    QVBoxLayout* m_column;
    QWidget* m_footer;
    QVBoxLayout* m_footerColumn;
    AuthHeader* m_header = nullptr;
    bool m_footerPinned = false;
    bool m_showInviteError = false;
};

LoginLayout::LoginLayout(LoginController& controller, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_transition(new AppAnimation(kModeTransition, QEasingCurve(), this)) {
    BackgroundSurface::install(this);
    // Back keys reach the page; Tab passes it by.
    setFocusPolicy(Qt::ClickFocus);
    // The form fills the page and lays itself out (centred, scrolling).
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    // The animation itself runs linearly, with the default QEasingCurve, since applyTransition()
    // bends its value with a different curve for each of the two forms.
    connect(m_transition, &AppAnimation::valueChanged, this, &LoginLayout::applyTransition);
    connect(m_transition, &AppAnimation::finished, this, &LoginLayout::endTransition);
    connect(&controller, &LoginController::modeChanged, this, [this](AuthMode mode) { showMode(mode, true); });
    m_shownMode = controller.mode();
    // The first form appears without a slide, as there is nothing to slide out.
    showMode(m_shownMode, false);
}

LoginLayout::~LoginLayout() = default;

bool LoginLayout::isTransitioning() const {
    return m_transition->isAnimating();
}

// Replaces the current form by a new one for `mode`. With `animate` the old form leaves as a
// picture while the new one comes in; without it the new form simply takes the place.
void LoginLayout::showMode(AuthMode mode, bool animate) {
    // An animated call for the mode already shown does nothing. The call without animation goes on
    // even then, which is how a language change rebuilds the same form.
    if (animate && mode == m_shownMode && m_form) return;
    // Leaving sign-in slides forward and returning to it slides back. A rebuild of the same mode
    // keeps the last direction.
    if (mode != m_shownMode) m_forward = mode != AuthMode::login;
    m_shownMode = mode;

    // A change during a running transition drops the earlier picture, so at most one is shown.
    if (m_outgoing) m_outgoing->deleteLater();
    m_outgoing = nullptr;
    if (m_form) {
        // A form that is hidden or has no width yet gives no useful picture. In that case no
        // picture is made and the change happens at once.
        if (animate && m_form->isVisible() && m_form->width() > 0) {
            auto* picture = new OutgoingPicture(m_form->grab(), this);
            picture->setGeometry(m_form->geometry());
            m_outgoing = picture;
        }
        // Later: the change may come from a tap inside the old form.
        m_form->hide();
        m_form->deleteLater();
    }
    m_form = new LoginForm(m_controller, *this, mode, this);
    // The old form may still be in the layout until it is deleted, but a hidden widget takes no
    // room there, so the new one gets the whole page.
    layout()->addWidget(m_form);
    m_form->show();
    if (m_outgoing) {
        m_outgoing->show();
        m_outgoing->raise();
        // setGraphicsEffect makes the form the owner of the effect; endTransition() removes it.
        m_form->setGraphicsEffect(new SlideFadeEffect(m_form));
        m_transition->setValue(0);
        // Sets both ends for the first frame directly, so the new form does not flash at its final
        // place before the animation's first step.
        applyTransition(0);
        m_transition->animateTo(1);
    } else {
        // Leaves the value at the end, the resting state. The new form has no effect on it and so
        // shows at full strength straight away.
        m_transition->setValue(1);
    }
}

// Moves and fades both forms for one step. Going forward at width 400, the new form starts at x =
// 400 with opacity 0 and ends at 0 with opacity 1, while the old picture goes from 0 to -400 and
// fades out. Going back, the signs are reversed.
void LoginLayout::applyTransition(double progress) {
    // The new form moves fast at first and settles, while the old one starts slowly and speeds up.
    // Being static, the curves are built once.
    static const QEasingCurve incoming = cubicCurve(0.215, 0.61, 0.355, 1.0);
    static const QEasingCurve outgoing = cubicCurve(0.55, 0.055, 0.675, 0.19);
    const qreal width = this->width();
    const qreal direction = m_forward ? 1 : -1;
    const qreal in = incoming.valueForProgress(progress);
    const qreal out = outgoing.valueForProgress(progress);
    if (m_form)
        if (auto* effect = dynamic_cast<SlideFadeEffect*>(m_form->graphicsEffect()))
            effect->set(direction * width * (1 - in), in);
    // The cast also covers a missing picture: a null pointer stays null and the step is skipped.
    if (auto* picture = dynamic_cast<OutgoingPicture*>(m_outgoing.data()))
        picture->set(-direction * width * out, 1 - out);
}

// Removes the picture and the effect once the slide is done. setGraphicsEffect(nullptr) deletes
// the effect, and the form then paints directly again instead of through a pixmap on each repaint.
void LoginLayout::endTransition() {
    if (m_outgoing) m_outgoing->deleteLater();
    m_outgoing = nullptr;
    if (m_form) m_form->setGraphicsEffect(nullptr);
}

// Answers true when the caller may leave the page, which is only at sign-in and while nothing is
// running. In the other modes it goes back to sign-in instead and answers false; during a request
// it just answers false.
bool LoginLayout::handleBackRequest() {
    if (m_controller.mode() == AuthMode::login) return !m_controller.busy();
    if (!m_controller.busy()) {
        QPointer<LoginController> controller(&m_controller);
        fireAndForget(unfocusThen([controller] {
            if (controller) controller->setMode(AuthMode::login);
        }));
    }
    return false;
}

QCoro::Task<> LoginLayout::openRegisterChoice() {
    // The page may be closed during either wait below, so it is tested after each one before a
    // member is used.
    QPointer<LoginLayout> self(this);
    // An empty action makes this a plain wait for the focus to go, so the choice opens after the
    // keyboard has left.
    QCoro::Task<> unfocusing = unfocusThen({});
    co_await unfocusing;
    if (!self) co_return;
    QCoro::Task<std::optional<AuthMode>> choosing = showRegisterChoice();
    const std::optional<AuthMode> mode = co_await choosing;
    // No value means that no mode was chosen, and the current form stays.
    if (self && mode) self->m_controller.setMode(*mode);
}

// Like the accessors that follow, this reads the form shown now and gives null when its mode has
// no such part. showMode() replaces the form, so do not keep the pointer across a change of mode
// or language.
AppTextField* LoginLayout::emailField() const {
    return m_form ? m_form->m_email : nullptr;
}

AppTextField* LoginLayout::passwordField() const {
    return m_form ? m_form->m_password : nullptr;
}

AppTextField* LoginLayout::confirmField() const {
    return m_form ? m_form->m_confirm : nullptr;
}

AppTextField* LoginLayout::inviteField() const {
    return m_form ? m_form->m_invite : nullptr;
}

AppTextField* LoginLayout::codeField() const {
    return m_form ? m_form->m_code : nullptr;
}

SecondaryButton* LoginLayout::sendCodeButton() const {
    return m_form ? m_form->m_sendCode : nullptr;
}

PrimaryButton* LoginLayout::submitButton() const {
    return m_form ? m_form->m_submit : nullptr;
}

SecondaryButton* LoginLayout::switchButton() const {
    return m_form ? m_form->m_switch : nullptr;
}

IconBadgeButton* LoginLayout::backButton() const {
    return m_form ? m_form->m_back : nullptr;
}

LinkButton* LoginLayout::forgetLink() const {
    return m_form ? m_form->m_forget : nullptr;
}

LinkButton* LoginLayout::quickRegisterLink() const {
    return m_form ? m_form->m_quickHint : nullptr;
}

QWidget* LoginLayout::currentForm() const {
    return m_form;
}

void LoginLayout::paintEvent(QPaintEvent*) {
    BackgroundSurface::paint(this);
}

void LoginLayout::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    AppLog::debug(QStringLiteral("[LoginLayout] %1×%2").arg(width()).arg(height()));
}

void LoginLayout::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        // The page is popped only when the request allows it and the navigator has somewhere to go
        // back to.
        if (handleBackRequest())
            if (AppNavigator* navigator = AppNavigator::instance(); navigator && navigator->canPop()) navigator->pop();
        // Accepted in either case, so a refused back key does not travel on to a parent widget.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The rebuild is queued, so the form is not replaced while the language event is still being
// delivered. The typed text comes back from the controller.
void LoginLayout::changeEvent(QEvent* event) {
    // The field labels are looked up when a form is built.
    if (event->type() == QEvent::LanguageChange && m_form)
        QMetaObject::invokeMethod(
            this, [this] { showMode(m_shownMode, false); }, Qt::QueuedConnection);
    QWidget::changeEvent(event);
}

// Runs `action` at once when nothing has the focus. Otherwise it clears the focus and waits 150 ms
// first. The action is taken by value, so it lives on through the wait, but whatever it captures
// must look after its own lifetime.
QCoro::Task<> unfocusThen(std::function<void()> action) {
    if (QWidget* focused = QApplication::focusWidget()) {
        focused->clearFocus();
        QCoro::Task<> waiting = TimerService::instance().sleepFor(150ms);
        co_await waiting;
    }
    // An empty action is allowed, for callers that only want the wait.
    if (action) action();
}

#include "moc_login_layout.cpp"
