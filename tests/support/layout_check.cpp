#include "support/layout_check.h"

#include "core/app_translations.h"
#include "core/ui/kit/action_button.h"
#include "core/ui/kit/app_text_field.h"
#include "core/ui/kit/link_button.h"
#include "core/ui/kit/marquee_text.h"
#include "core/ui/kit/modal_frame.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/overlay_host.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/reading_focus_order.h"
#include "core/ui/kit/tappable_widget.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QFontMetricsF>
#include <QGraphicsEffect>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QTextEdit>

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>

namespace layoutcheck {

namespace {
// A text that ends in an ellipsis when it does not fit, by design.
constexpr LayoutAllowance designedEllipsis(const char* className) {
    return {LayoutRule::textCut, className, nullptr, true};
}
}  // namespace

const QList<LayoutAllowance>& allowances() {
    static const QList<LayoutAllowance> list{
        // A marquee line scrolls on its own to show the rest of its text.
        {LayoutRule::textCut, "MarqueeText"},
        // What a person types scrolls inside the editor; the field keeps its size.
        {LayoutRule::textCut, "QLineEdit"},
        {LayoutRule::textCut, "QPlainTextEdit"},
        {LayoutRule::textCut, "QTextEdit"},
        // The busy bars run along the top edge of the shell, over the page.
        {LayoutRule::overlap, "ShellHighlightFrame"},
        {LayoutRule::overlap, "ShellLoadingBar"},
        // While the first load runs a veil dims the home page below it.
        {LayoutRule::overlap, "BackgroundVeil"},
        // The pull-to-refresh indicator comes down over the list it refreshes.
        {LayoutRule::overlap, "QWidget", "PullRefreshIndicator"},
        // A node's name ends in an ellipsis in the find-best tiles.
        designedEllipsis("FindBestNodeTile"),
        // A direct domain's row shows it on one line.
        designedEllipsis("DirectDomainRow"),
        // A notice in the list shows at most four lines of its text.
        designedEllipsis("NoticeListItem"),
        // The coupon ticket's shimmer sweeps behind its texts and its edge.
        {LayoutRule::overlap, "CouponShimmer"},
    };
    return list;
}

const QList<PendingLayoutDefect>& pendingDefects() {
    // Known defects being mended on their own; remove an entry with its fix.
    static const QList<PendingLayoutDefect> kPendingDefects{};
    return kPendingDefects;
}

const char* ruleName(LayoutRule rule) {
    switch (rule) {
        case LayoutRule::textCut:
            return "text cut";
        case LayoutRule::outOfReach:
            return "out of reach";
        case LayoutRule::overlap:
            return "overlap";
        case LayoutRule::tooLarge:
            return "too large";
        case LayoutRule::actionOutOfView:
            return "action out of view";
        case LayoutRule::focusNotInField:
            return "focus not in its first field";
    }
    return "?";
}

namespace {

constexpr qreal kTolerance = 1.0;
// A glyph's ink box comes from whole-pixel glyph metrics and may reach past
// the pen's advance a little; less than this is not a cut.
constexpr qreal kInkTolerance = 2.0;
constexpr QChar kEllipsis(0x2026);

// ---------------------------------------------------------------------------
// Drawn text: a paint device whose engine keeps every run of text it is given,
// where it lies in the device and the clip it was drawn with.

struct DrawnText {
    QString text;
    // The glyphs' ink, in device (widget) coordinates.
    QRectF ink;
    // The painter's clip in device coordinates; null without one.
    QRectF clip;
    qreal baseline = 0;
    qreal advanceRight = 0;
};

class TextRecordingEngine : public QPaintEngine {
public:
    TextRecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    // Only text is kept.
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
    Type type() const override { return QPaintEngine::User; }

    void drawTextItem(const QPointF& origin, const QTextItem& item) override {
        const QString text = item.text();
        if (text.trimmed().isEmpty()) return;
        QPainter* painter = this->painter();
        const QTransform transform = painter->deviceTransform();
        const QFontMetricsF metrics(item.font());
        QRectF ink = metrics.tightBoundingRect(text);
        if (ink.isEmpty()) return;
        ink.translate(origin);
        DrawnText drawn;
        drawn.text = text;
        if (transform.type() <= QTransform::TxScale) {
            drawn.ink = transform.mapRect(ink);
        } else {
            // A turned glyph (a spinning icon): its box turns about its
            // centre, it does not grow to the box around the turned box.
            const QPointF centre = transform.map(ink.center());
            const qreal scale = std::sqrt(std::abs(transform.determinant()));
            drawn.ink = QRectF(0, 0, ink.width() * scale, ink.height() * scale);
            drawn.ink.moveCenter(centre);
        }
        if (painter->hasClipping()) drawn.clip = transform.mapRect(painter->clipBoundingRect());
        drawn.baseline = transform.map(origin).y();
        drawn.advanceRight = transform.map(origin + QPointF(item.width(), 0)).x();
        texts.append(drawn);
    }

    QList<DrawnText> texts;
};

class TextRecorder : public QPaintDevice {
public:
    explicit TextRecorder(QSize size) : m_size(size) {}
    ~TextRecorder() override = default;
    QPaintEngine* paintEngine() const override { return &m_engine; }
    const QList<DrawnText>& texts() const { return m_engine.texts; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        // The metrics of a plain 96 dpi image of the same size, so fonts
        // resolve as they do on screen.
        switch (metric) {
            case PdmWidth:
                return m_size.width();
            case PdmHeight:
                return m_size.height();
            case PdmWidthMM:
                return qRound(m_size.width() * 25.4 / 96);
            case PdmHeightMM:
                return qRound(m_size.height() * 25.4 / 96);
            case PdmNumColors:
                return INT_MAX;
            case PdmDepth:
                return 32;
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY:
                return 96;
            case PdmDevicePixelRatio:
                return 1;
            case PdmDevicePixelRatioScaled:
                return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize m_size;
    mutable TextRecordingEngine m_engine;
};

// The text `widget` draws itself (its children left out), in paint order.
QList<DrawnText> drawnTexts(QWidget* widget) {
    if (widget->size().isEmpty()) return {};
    // An effect may paint its source through a pixmap, which hides the text.
    QGraphicsEffect* effect = widget->graphicsEffect();
    const bool effectOn = effect && effect->isEnabled();
    if (effectOn) effect->setEnabled(false);
    TextRecorder recorder(widget->size());
    widget->render(&recorder, QPoint(), QRegion(), QWidget::RenderFlags());
    if (effectOn) effect->setEnabled(true);
    return recorder.texts();
}

// Runs of one line (same baseline, touching) joined into one text.
struct DrawnLine {
    QString text;
    QRectF ink;
};

QList<DrawnLine> linesOf(QList<DrawnText> texts) {
    std::stable_sort(texts.begin(), texts.end(), [](const DrawnText& a, const DrawnText& b) {
        if (std::abs(a.baseline - b.baseline) > 0.5) return a.baseline < b.baseline;
        return a.ink.left() < b.ink.left();
    });
    QList<DrawnLine> lines;
    qreal lastBaseline = -1e9;
    qreal lastRight = -1e9;
    for (const DrawnText& run : texts) {
        // Runs that follow each other on a baseline; runs drawn over each
        // other (a cross-fade) stay apart.
        const bool sameLine = std::abs(run.baseline - lastBaseline) <= 0.5 && run.ink.left() >= lastRight - 2 &&
                              run.ink.left() - lastRight <= 4;
        if (sameLine && !lines.isEmpty()) {
            lines.last().text += run.text;
            lines.last().ink |= run.ink;
        } else {
            lines.append({run.text, run.ink});
        }
        lastBaseline = run.baseline;
        lastRight = std::max(run.ink.right(), run.advanceRight);
    }
    return lines;
}

QString printable(const QString& text) {
    QString out;
    for (const QChar character : text) {
        if (character.category() == QChar::Other_PrivateUse)
            out += QStringLiteral("<icon %1>").arg(character.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += character;
    }
    return out;
}

// The full text of the kit's text elements and Qt's own, when the widget has one.
std::optional<QString> fullTextOf(const QWidget* widget) {
    if (auto* view = qobject_cast<const PlainTextView*>(widget)) return view->text();
    if (auto* marquee = qobject_cast<const MarqueeText*>(widget)) return marquee->text();
    if (auto* button = qobject_cast<const ActionButton*>(widget)) return button->label();
    if (auto* link = qobject_cast<const LinkButton*>(widget)) return link->label();
    if (auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
    if (auto* edit = qobject_cast<const QLineEdit*>(widget))
        return edit->text().isEmpty() ? edit->placeholderText() : edit->text();
    return std::nullopt;
}

// Whether a line drawn with an ellipsis is a text that has one of its own:
// the element's full text holds the line, or (for a text the check cannot
// ask for) a text of the current language ends the same way.
bool ellipsisIsTheTexts(const QString& line, const std::optional<QString>& fullText) {
    if (fullText) return fullText->contains(line);
    const qsizetype at = line.indexOf(kEllipsis);
    const QString before = line.left(at).right(4).trimmed();
    if (before.isEmpty()) return false;
    const std::optional<QString>& locale = AppTranslations::instance().currentLocale();
    const TranslationTable* table = locale ? AppTranslations::instance().table(*locale) : nullptr;
    if (!table) return false;
    for (const QString& value : *table) {
        qsizetype from = 0;
        for (qsizetype dots = value.indexOf(kEllipsis); dots >= 0; dots = value.indexOf(kEllipsis, dots + 1)) {
            const QString head = value.mid(from, dots - from);
            from = dots + 1;
            const qsizetype placeholder = head.lastIndexOf(u'@');
            if (placeholder >= 0 && !head.mid(placeholder + 1).contains(u' ')) {
                // "Switching to @name…": the words before the placeholder.
                const QString words = head.left(placeholder).trimmed();
                if (!words.isEmpty() && line.contains(words)) return true;
                continue;
            }
            if ((head + kEllipsis).endsWith(before + kEllipsis)) return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Geometry.

QRect inWindow(const QWidget* widget, const QWidget* window) {
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

// A widget between `widget` and the window that lies wholly outside its
// parent or has no size: a part put out of view on purpose (a collapsed
// section, the other page of a sliding pair).
bool putAway(const QWidget* widget, const QWidget* window) {
    for (const QWidget* part = widget->parentWidget(); part && part != window; part = part->parentWidget()) {
        if (part->size().isEmpty()) return true;
        const QWidget* parent = part->parentWidget();
        if (parent && !parent->rect().intersects(part->geometry())) return true;
    }
    return false;
}

bool shown(const QWidget* widget, const QWidget* window) {
    return widget->isVisibleTo(window) && !widget->size().isEmpty() && !putAway(widget, window);
}

// The scroll area whose view `widget` is.
const QAbstractScrollArea* areaOfViewport(const QWidget* widget) {
    auto* area = qobject_cast<const QAbstractScrollArea*>(widget->parentWidget());
    return area && area->viewport() == widget ? area : nullptr;
}

// The shift within [low, high] that brings [from, to] into [0, size], or the
// nearest one; a span longer than the view is brought to its start.
qreal bestShift(qreal from, qreal to, qreal size, qreal low, qreal high) {
    qreal wanted = 0;
    if (to - from > size)
        wanted = -from;
    else if (from < 0)
        wanted = -from;
    else if (to > size)
        wanted = size - to;
    return std::clamp(wanted, low, high);
}

struct Reach {
    // The widget that cuts the box (nullptr: the box can be seen whole).
    const QWidget* cutBy = nullptr;
    QRectF box;
    QRectF area;
};

// Whether `box` (in `widget` coordinates) can be seen whole: inside every
// parent up to the window, each scroll area scrolled as far as its range
// allows to bring it into view. A box taller or wider than a view counts as
// seen when the view can scroll over all of it.
Reach reach(const QWidget* widget, QRectF box, const QWidget* window, qreal tolerance = kTolerance) {
    QRectF r = box.translated(widget->pos());
    if (widget == window) r = box;
    for (const QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        const QRectF own(parent->rect());
        if (const QAbstractScrollArea* area = areaOfViewport(parent)) {
            const QScrollBar* vertical = area->verticalScrollBar();
            const QScrollBar* horizontal = area->horizontalScrollBar();
            const qreal dy = bestShift(r.top(), r.bottom(), own.height(), vertical->value() - vertical->maximum(),
                                       vertical->value() - vertical->minimum());
            const qreal dx = bestShift(r.left(), r.right(), own.width(), horizontal->value() - horizontal->maximum(),
                                       horizontal->value() - horizontal->minimum());
            r.translate(dx, dy);
            // Longer than the view: every part of it can still be scrolled to.
            if (r.height() > own.height() && r.top() <= tolerance && r.bottom() >= own.height() - tolerance)
                r.setBottom(std::min(r.bottom(), own.bottom() + 1));
            if (r.width() > own.width() && r.left() <= tolerance && r.right() >= own.width() - tolerance)
                r.setRight(std::min(r.right(), own.right() + 1));
        }
        if (!own.adjusted(-tolerance, -tolerance, tolerance, tolerance).contains(r)) return {parent, r, own};
        if (parent == window || parent->isWindow()) break;
        r.translate(parent->pos());
    }
    return {};
}

std::string rectText(const QRectF& r) {
    return "(" + std::to_string(qRound(r.x())) + ", " + std::to_string(qRound(r.y())) + ") " +
           std::to_string(qRound(r.width())) + " x " + std::to_string(qRound(r.height()));
}

// ---------------------------------------------------------------------------
// The rules.

QList<QWidget*> shownWidgets(QWidget* window) {
    QList<QWidget*> widgets{window};
    for (QWidget* widget : window->findChildren<QWidget*>())
        if (!widget->isWindow() && widget->window() == window && shown(widget, window)) widgets << widget;
    return widgets;
}

bool isControl(QWidget* widget);

// Whether a control from `widget` up to (not including) `cutter` is cut
// too: the reach rule names that control, and its text goes with it.
bool controlCutToo(QWidget* widget, const QWidget* cutter) {
    for (QWidget* part = widget; part && part != cutter; part = part->parentWidget())
        if (isControl(part)) return true;
    return false;
}

void checkTexts(QWidget* window, const QList<QWidget*>& widgets, QList<LayoutFault>& faults) {
    for (QWidget* widget : widgets) {
        const QList<DrawnText> texts = drawnTexts(widget);
        if (texts.isEmpty()) continue;
        const std::optional<QString> full = fullTextOf(widget);
        bool reported = false;
        for (const DrawnText& run : texts) {
            QRectF visible(widget->rect());
            if (!run.clip.isNull()) visible &= run.clip;
            const bool inside =
                visible.adjusted(-kInkTolerance, -kInkTolerance, kInkTolerance, kInkTolerance).contains(run.ink);
            const Reach seen = inside ? reach(widget, run.ink, window, kInkTolerance) : Reach{};
            if (inside && !seen.cutBy) continue;
            if (inside && controlCutToo(widget, seen.cutBy)) {
                reported = true;
                break;
            }
            std::string message = layoutcheck::describe(widget) + ": \"" + printable(run.text).toStdString() +
                                  "\" drawn at " + rectText(run.ink);
            if (!inside)
                message += ", outside the " + std::string(run.clip.isNull() ? "widget " : "clip ") + rectText(visible);
            else
                message += ", cut by " + layoutcheck::describe(seen.cutBy);
            faults.append(
                {LayoutRule::textCut, widget, seen.cutBy ? const_cast<QWidget*>(seen.cutBy) : nullptr, message});
            reported = true;
            break;
        }
        if (reported) continue;
        for (const DrawnLine& line : linesOf(texts)) {
            if (!line.text.contains(kEllipsis) || ellipsisIsTheTexts(line.text, full)) continue;
            faults.append({LayoutRule::textCut, widget, nullptr,
                           layoutcheck::describe(widget) + ": shows \"" + printable(line.text).toStdString() +
                               "\", ending in an ellipsis",
                           true});
            break;
        }
    }
}

bool isControl(QWidget* widget) {
    if (qobject_cast<TappableWidget*>(widget) || qobject_cast<AppTextField*>(widget)) return true;
    if (qobject_cast<QScrollBar*>(widget)) return false;
    return qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
           qobject_cast<QAbstractSpinBox*>(widget) || qobject_cast<QComboBox*>(widget) ||
           qobject_cast<QAbstractSlider*>(widget) || qobject_cast<QPlainTextEdit*>(widget) ||
           qobject_cast<QTextEdit*>(widget);
}

// The control's editor or parts lie inside it: only the outermost control counts.
bool insideControl(QWidget* widget, QWidget* window) {
    for (QWidget* parent = widget->parentWidget(); parent && parent != window; parent = parent->parentWidget())
        if (qobject_cast<AppTextField*>(parent) || qobject_cast<QAbstractSpinBox*>(parent) ||
            qobject_cast<QComboBox*>(parent))
            return true;
    return false;
}

const QAbstractScrollArea* scrollAreaOf(const QWidget* widget) {
    for (const QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget())
        if (const QAbstractScrollArea* area = areaOfViewport(parent)) return area;
    return nullptr;
}

void checkControls(QWidget* window, const QList<QWidget*>& widgets, QList<LayoutFault>& faults) {
    for (QWidget* widget : widgets) {
        auto* area = qobject_cast<QAbstractScrollArea*>(widget);
        if (!area) continue;
        const QScrollBar* bar = area->verticalScrollBar();
        if (bar->maximum() > bar->minimum() && !bar->isVisibleTo(window))
            faults.append({LayoutRule::outOfReach, widget, nullptr,
                           layoutcheck::describe(widget) + ": scrolls but hides its scroll bar"});
    }
    for (QWidget* widget : widgets) {
        if (widget == window || !isControl(widget) || insideControl(widget, window)) continue;
        const Reach seen = reach(widget, QRectF(widget->rect()), window);
        if (seen.cutBy) {
            faults.append({LayoutRule::outOfReach, widget, const_cast<QWidget*>(seen.cutBy),
                           layoutcheck::describe(widget) + " at " + rectText(seen.box) + " lies outside " +
                               (seen.cutBy == window ? std::string("the window") : layoutcheck::describe(seen.cutBy)) +
                               " " + rectText(seen.area)});
            continue;
        }
        if (const QAbstractScrollArea* area = scrollAreaOf(widget)) {
            const QScrollBar* bar = area->verticalScrollBar();
            if (bar->isVisibleTo(window)) {
                const QRect box = inWindow(widget, window);
                const QRect barBox = inWindow(bar, window);
                if (box.right() >= barBox.left() && box.left() <= barBox.right())
                    faults.append({LayoutRule::outOfReach, widget, nullptr,
                                   layoutcheck::describe(widget) + " lies under a scroll bar"});
            }
        }
        if (auto* button = qobject_cast<ActionButton*>(widget);
            button && button->sizePolicy().horizontalPolicy() == QSizePolicy::Fixed &&
            button->width() < button->sizeHint().width())
            faults.append({LayoutRule::outOfReach, widget, nullptr,
                           layoutcheck::describe(widget) + " is narrower than its label"});
    }
}

// The part `rect` (in `widget` coordinates) of the widget and its children,
// drawn alone on a transparent image.
QImage drawnAlone(QWidget* widget, const QRect& rect) {
    QImage image(rect.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget->render(&image, QPoint(), QRegion(rect), QWidget::DrawChildren);
    return image;
}

bool isOverlay(const QWidget* widget) {
    return qobject_cast<const OverlayHost*>(widget) != nullptr;
}

void checkOverlaps(const QList<QWidget*>& widgets, QList<LayoutFault>& faults) {
    const QSet<QWidget*> all(widgets.begin(), widgets.end());
    for (QWidget* parent : widgets) {
        // The overlay holds layers above each other by design.
        if (isOverlay(parent)) continue;
        QList<QWidget*> children;
        for (QObject* object : parent->children())
            if (auto* child = qobject_cast<QWidget*>(object);
                child && !child->isWindow() && all.contains(child) && !isOverlay(child))
                children << child;
        for (qsizetype upper = 1; upper < children.size(); ++upper) {
            for (qsizetype lower = 0; lower < upper; ++lower) {
                QWidget* top = children[upper];
                QWidget* bottom = children[lower];
                const QRect both = top->geometry() & bottom->geometry() & parent->rect();
                if (both.width() < 2 || both.height() < 2) continue;
                const QImage above = drawnAlone(top, both.translated(-top->pos()));
                const QImage below = drawnAlone(bottom, both.translated(-bottom->pos()));
                // An upper widget opaque over (nearly) all of the shared part
                // covers what lies below: an overlay by design. Otherwise each
                // pixel where both draw is one where they show on each other.
                int opaque = 0;
                int mixed = 0;
                for (int y = 0; y < both.height(); ++y) {
                    const auto* a = reinterpret_cast<const QRgb*>(above.constScanLine(y));
                    const auto* b = reinterpret_cast<const QRgb*>(below.constScanLine(y));
                    for (int x = 0; x < both.width(); ++x) {
                        const int upperAlpha = qAlpha(a[x]);
                        if (upperAlpha >= 250) ++opaque;
                        if (upperAlpha >= 40 && qAlpha(b[x]) >= 40) ++mixed;
                    }
                }
                const int area = both.width() * both.height();
                if (opaque >= area * 98 / 100) continue;
                const int enough = std::max(12, area / 100);
                if (mixed < enough) continue;
                faults.append({LayoutRule::overlap, top, bottom,
                               layoutcheck::describe(top) + " at " + rectText(top->geometry()) + " is drawn over " +
                                   layoutcheck::describe(bottom) + " at " + rectText(bottom->geometry()) + " (" +
                                   std::to_string(mixed) + " px of both show)"});
            }
        }
    }
}

void checkPanels(QWidget* window, QList<LayoutFault>& faults) {
    const OverlayHost* host = OverlayHost::of(window);
    if (!host) return;
    for (ModalLayer* layer : host->modalLayers()) {
        QWidget* panel = layer->panel();
        if (layer->isClosing() || !panel || !panel->isVisibleTo(window)) continue;
        const QRect box = inWindow(panel, window);
        if (box.width() <= window->width() && box.height() <= window->height() && window->rect().contains(box))
            continue;
        faults.append({LayoutRule::tooLarge, panel, nullptr,
                       layoutcheck::describe(panel) + " at " + rectText(box) + " does not fit the window " +
                           rectText(window->rect())});
    }
}

// The classes of a panel's primary actions: the kit's filled button, and the
// plan sheets' buy button, filled in the plan's colour.
const char* const kPrimaryActionClasses[] = {"PrimaryButton", "PlanBuyButton"};

// The actions a person must see at once: every primary action of the panel
// and every control of its frame's action row.
QList<QWidget*> panelActions(QWidget* panel, QWidget* window) {
    QList<QWidget*> actions;
    auto add = [&](QWidget* widget) {
        if (!actions.contains(widget) && shown(widget, window)) actions.append(widget);
    };
    ModalFrame* frame = qobject_cast<ModalFrame*>(panel);
    if (!frame) frame = panel->findChild<ModalFrame*>();
    if (frame && frame->actions() && shown(frame->actions(), window)) {
        QWidget* row = frame->actions();
        if (isControl(row)) add(row);
        for (QWidget* widget : row->findChildren<QWidget*>())
            if (isControl(widget) && !insideControl(widget, row)) add(widget);
    }
    for (QWidget* widget : panel->findChildren<QWidget*>())
        for (const char* className : kPrimaryActionClasses)
            if (widget->inherits(className)) add(widget);
    return actions;
}

// Whether `widget` lies whole inside the window and inside every parent, as
// things are now (a scroll area not scrolled).
bool wholeInViewNow(const QWidget* widget, const QWidget* window) {
    const QRectF box(inWindow(widget, window));
    QRectF area(window->rect());
    for (const QWidget* parent = widget->parentWidget(); parent && parent != window; parent = parent->parentWidget())
        area &= QRectF(inWindow(parent, window));
    return area.adjusted(-kTolerance, -kTolerance, kTolerance, kTolerance).contains(box);
}

bool isSheetOrDialog(const ModalLayer* layer) {
    return layer->kind() != ModalLayer::Kind::popup;
}

void checkPanelActions(QWidget* window, QList<LayoutFault>& faults) {
    const OverlayHost* host = OverlayHost::of(window);
    if (!host) return;
    for (ModalLayer* layer : host->modalLayers()) {
        QWidget* panel = layer->panel();
        if (layer->isClosing() || !isSheetOrDialog(layer) || !panel || !shown(panel, window)) continue;
        for (QWidget* action : panelActions(panel, window)) {
            if (wholeInViewNow(action, window)) continue;
            faults.append({LayoutRule::actionOutOfView, action, panel,
                           layoutcheck::describe(action) + " at " + rectText(QRectF(inWindow(action, window))) +
                               " is not whole in view without scrolling in " + layoutcheck::describe(panel)});
        }
    }
}

void checkPanelFocus(QWidget* window, QList<LayoutFault>& faults) {
    const OverlayHost* host = OverlayHost::of(window);
    ModalLayer* layer = host ? host->topModal() : nullptr;
    QWidget* panel = layer ? layer->panel() : nullptr;
    if (!layer || !isSheetOrDialog(layer) || !panel || !shown(panel, window)) return;
    QWidget* field = ReadingFocusOrder::firstField(panel);
    if (!field) return;
    // As it opened: what a person did inside it since may have moved the focus.
    QWidget* focused = layer->focusWhenOpened();
    while (focused && focused->focusProxy()) focused = focused->focusProxy();
    if (focused == field) return;
    faults.append({LayoutRule::focusNotInField, field, focused,
                   layoutcheck::describe(panel) + ": it opened with the focus on " +
                       (focused ? layoutcheck::describe(focused) : std::string("nothing")) +
                       ", not in its first field " + layoutcheck::describe(field)});
}

// A widget that changed just now (content that arrived, a part shown) has its
// layout request still queued: the check reads the layout the next event
// loop pass would show, as a paint would.
void applyPendingLayouts() {
    for (int pass = 0; pass < 3; ++pass) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

bool isAllowed(const LayoutFault& fault, const QList<LayoutAllowance>& allowed) {
    for (const LayoutAllowance& allowance : allowed) {
        if (allowance.rule != fault.rule || (allowance.ellipsisOnly && !fault.ellipsis)) continue;
        for (const QWidget* widget : {fault.widget.data(), fault.other.data()}) {
            if (fault.rule != LayoutRule::overlap && widget != fault.widget.data()) continue;
            // The allowed widget or one of its parts.
            for (const QWidget* part = widget; part; part = part->parentWidget()) {
                if (!part->inherits(allowance.className)) continue;
                if (allowance.objectName && part->objectName() != QLatin1String(allowance.objectName)) continue;
                return true;
            }
        }
    }
    return false;
}

}  // namespace

bool liesIn(const QWidget* widget, const char* className) {
    for (const QWidget* part = widget; part; part = part->parentWidget())
        if (part->inherits(className)) return true;
    return false;
}

std::string describe(const QWidget* widget) {
    if (!widget) return "(gone)";
    std::string text = widget->metaObject()->className();
    if (!widget->objectName().isEmpty()) text += " '" + widget->objectName().toStdString() + "'";
    if (const std::optional<QString> full = fullTextOf(widget); full && !full->isEmpty())
        text += " \"" + printable(*full).toStdString() + "\"";
    for (const QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        if (parent->objectName().isEmpty()) continue;
        text +=
            " in " + std::string(parent->metaObject()->className()) + " '" + parent->objectName().toStdString() + "'";
        break;
    }
    return text;
}

QList<LayoutFault> findFaults(QWidget* window, const QList<LayoutAllowance>& allowed) {
    applyPendingLayouts();
    QList<LayoutFault> faults;
    const QList<QWidget*> widgets = shownWidgets(window);
    checkTexts(window, widgets, faults);
    checkControls(window, widgets, faults);
    checkOverlaps(widgets, faults);
    checkPanels(window, faults);
    checkPanelActions(window, faults);
    checkPanelFocus(window, faults);
    faults.removeIf([&](const LayoutFault& fault) { return isAllowed(fault, allowed); });
    return faults;
}

QList<LayoutFault> reachFaults(QWidget* window) {
    applyPendingLayouts();
    QList<LayoutFault> faults;
    checkControls(window, shownWidgets(window), faults);
    faults.removeIf([](const LayoutFault& fault) { return isAllowed(fault, allowances()); });
    return faults;
}

}  // namespace layoutcheck

void expectSoundLayout(QWidget* window, const QString& where) {
    for (const LayoutFault& fault : layoutcheck::findFaults(window)) {
        bool pending = false;
        for (const PendingLayoutDefect& defect : layoutcheck::pendingDefects()) {
            if (defect.rule != fault.rule ||
                !QRegularExpression(QString::fromLatin1(defect.state)).match(where).hasMatch())
                continue;
            if (defect.className && !(fault.widget && fault.widget->inherits(defect.className))) continue;
            if (defect.inside && !layoutcheck::liesIn(fault.widget, defect.inside)) continue;
            pending = true;
            break;
        }
        if (pending) continue;
        ADD_FAILURE() << where.toStdString() << ": " << layoutcheck::ruleName(fault.rule) << ": " << fault.message;
    }
}
