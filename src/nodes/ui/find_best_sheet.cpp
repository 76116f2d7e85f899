/*
 * Walks the user through finding the best node: country, nodes, mode, running test, result.
 * FindBestModel holds the state and the phase; the sheet only sends taps to it and answers its
 * changed signal. A new phase makes onModelChanged replace the whole step and animate the height,
 * while a change within a phase updates the widgets already there. The builders put their content
 * in a StepColumn and their button in the shared action row, which is cleared for each step.
 * Pointers to a step's widgets are valid only while that step is shown.
 */
#include "nodes/ui/find_best_sheet.h"

#include "connection/vpn_connection_controller.h"
#include "core/app_translations.h"
#include "core/async.h"
#include "core/key_text.h"
#include "core/ui/kit/action_column.h"
#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/app_sheet.h"
#include "core/ui/kit/link_button.h"
#include "core/ui/kit/plain_text_view.h"
#include "core/ui/kit/preferred_height.h"
#include "core/ui/kit/primary_button.h"
#include "core/ui/kit/secondary_button.h"
#include "core/ui/kit/text_style.h"
#include "core/ui/paint/app_animation.h"
#include "nodes/node_probe_service.h"
#include "nodes/node_speed_test_service.h"
#include "nodes/ui/find_best_tiles.h"
#include "nodes/ui/nodes_icons.h"
#include "nodes/ui/nodes_screen_services.h"
#include "nodes/ui/tabular_figures.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

namespace {
const TextStyle kPromptStyle{14, 600, 1.4, {}};
const TextStyle kLineStyle{13, 400, 1.4, {}};
const TextStyle kInfoStyle{12, 400, 1.45, {}};
const TextStyle kSheetCountStyle{13, 600, 1.3, {}};
const TextStyle kWinnerStyle{16, 700, 1.35, {}};
const TextStyle kValueStyle{22, 800, 1.3, {}};
constexpr int kStepSpacing = 12;
constexpr int kBottom = 8;

// Makes a text view without a parent; the container it is added to takes ownership. The colour is
// given as a function of the palette, not as a fixed value.
PlainTextView* label(const QString& value, const TextStyle& style, bool secondary = false) {
    auto* view = new PlainTextView(value, style);
    view->setColorRole(
        [secondary](const AppPalette& palette) { return secondary ? palette.textSecondary : palette.textPrimary; });
    return view;
}

// A step's parts one under the other, each as tall as it asks to be at the
// step's width (hidden parts take no room).
class StepColumn : public QWidget {
public:
    StepColumn() {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    void addWidget(QWidget* widget) {
        // The column becomes the owner, and the order of the calls is the order from top to
        // bottom.
        widget->setParent(this);
        m_parts.append(widget);
    }
    bool hasHeightForWidth() const override { return true; }
    // Adds up what place lays out, plus the bottom margin. Two visible parts of 20 and 50 give 20
    // + 12 + 50 + 8 = 90. A change to the spacing has to be made in both methods.
    int heightForWidth(int width) const override {
        int height = 0;
        bool first = true;
        for (const QWidget* part : m_parts) {
            // The test is isHidden and not isVisible: a step is measured before it is shown, when
            // none of its parts is visible yet.
            if (part->isHidden()) continue;
            height += (first ? 0 : kStepSpacing) + preferredHeightAt(part, width);
            first = false;
        }
        return height + kBottom;
    }
    QSize sizeHint() const override { return QSize(440, heightForWidth(440)); }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    bool event(QEvent* event) override {
        // A part that changes its height posts this request to its parent. The column places the
        // parts again and then passes the news up with updateGeometry.
        if (event->type() == QEvent::LayoutRequest) {
            place();
            updateGeometry();
        }
        return QWidget::event(event);
    }

private:
    void place() {
        int y = 0;
        bool first = true;
        for (QWidget* part : std::as_const(m_parts)) {
            if (part->isHidden()) continue;
            if (!first) y += kStepSpacing;
            first = false;
            const int height = preferredHeightAt(part, width());
            part->setGeometry(0, y, width(), height);
            y += height;
        }
    }

    QList<QWidget*> m_parts;
};

// A text with a link at its end, both centred on the line.
class TextWithLink : public QWidget {
public:
    TextWithLink(PlainTextView* text, LinkButton* link) : m_text(text), m_link(link) {
        text->setParent(this);
        link->setParent(this);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        // The hint has no real width to work with, so the text is measured at 300. The taller of
        // text and link decides.
        return QSize(440, std::max(m_link->sizeHint().height(), m_text->heightForWidth(300)));
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        const QSize link = m_link->sizeHint();
        m_link->setGeometry(width() - link.width(), (height() - link.height()) / 2, link.width(), link.height());
        // The link keeps its full width and the text gets the rest, less a gap of 8; on a very
        // narrow line the text shrinks to 0 rather than to a negative width.
        const int textWidth = std::max(0, width() - link.width() - 8);
        const int textHeight = m_text->heightForWidth(textWidth);
        m_text->setGeometry(0, (height() - textHeight) / 2, textWidth, textHeight);
    }

private:
    PlainTextView* m_text;
    LinkButton* m_link;
};

// An information box in a brand tint with an icon and a text.
class InfoBox : public QWidget {
public:
    explicit InfoBox(PlainTextView* textView) : m_text(textView) {
        m_text->setParent(this);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    // The text lies 34 from the left, 10 from the right and 10 from top and bottom, hence 44 and
    // 20. The icon ends at 28, which leaves 6 before the text. The numbers in resizeEvent must
    // match.
    int heightForWidth(int width) const override { return m_text->heightForWidth(width - 44) + 20; }
    QSize sizeHint() const override { return QSize(400, heightForWidth(400)); }

protected:
    void resizeEvent(QResizeEvent*) override { m_text->setGeometry(34, 10, width() - 44, height() - 20); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const AppPalette palette = AppPalette::of(this);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(palette.brand, 0.08));
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
        AppIcons::paint(painter, QRectF(10, 10, 18, 18), AppIcons::infoOutline, 18, palette.brand);
    }

private:
    PlainTextView* m_text;
};

// The run's bar (its value animated) and "done / total" in tabular figures.
class RunProgress : public QWidget {
public:
    // The animation is borrowed and must live as long as the bar. The count is a function so that
    // each paint reads the current numbers.
    RunProgress(AppAnimation* value, std::function<QString()> count) : m_value(value), m_count(std::move(count)) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        QObject::connect(value, &AppAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    }
    QSize sizeHint() const override { return QSize(400, 36); }
    QString countText() const { return m_count(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const AppPalette palette = AppPalette::of(this);
        const QRectF track(0, 4, width(), 6);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(palette.brand, 0.10));
        painter.drawRoundedRect(track, 3, 3);
        painter.setBrush(palette.brand);
        // The fill is the animated share of the track: at 0.25 a bar 400 wide is filled for 100.
        painter.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * m_value->value(), track.height()), 3,
                                3);
        const QString count = m_count();
        // The text is measured with the same font it is painted in, so that half the remaining
        // width centres it.
        const qreal width = tabularTextWidth(count, QFontMetricsF(kSheetCountStyle.font()));
        paintTabularText(painter, count, kSheetCountStyle.withColor(palette.textSecondary), (this->width() - width) / 2,
                         track.bottom() + 14);
    }

private:
    AppAnimation* m_value;
    std::function<QString()> m_count;
};

// A big icon over the result's texts, centred.
class ResultIcon : public QWidget {
public:
    ResultIcon(AppIcon icon, bool brand) : m_icon(icon), m_brand(brand) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return QSize(56, 56); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const AppPalette palette = AppPalette::of(this);
        // The flag selects amber for a found winner and the secondary text colour otherwise.
        AppIcons::paint(painter, QRectF(rect()), m_icon, 48, m_brand ? palette.amber : palette.textSecondary);
    }

private:
    AppIcon m_icon;
    bool m_brand;
};
}  // namespace

FindBestSheet::FindBestSheet(ServerListController& serverList, NodeProbeService& probe,
                             NodeSpeedTestService& speedTests, QWidget* parent)
    : QWidget(parent),
      m_model(new FindBestModel(serverList, probe, speedTests, this)),
      m_shownPhase(m_model->phase()),
      m_height(new AppAnimation(kStepAnimation, easeOutCubicCurve(), this)) {
    setObjectName(QStringLiteral("FindBestSheet"));
    // The step's button: the sheet's action row, kept in view under the step.
    m_actions = new ActionColumn(this);
    // A value of 1 means that no height change is running, so the first step appears at its full
    // height.
    m_height->setValue(1);
    connect(m_height, &AppAnimation::valueChanged, this, [this] { updateGeometry(); });
    connect(m_model, &FindBestModel::changed, this, &FindBestSheet::onModelChanged);
    connect(m_model, &FindBestModel::closeRequested, this, [this] { closeAppSheet(this, QVariant()); });
    // This comes last because buildStep reads the model's phase through m_shownPhase and fills the
    // action row, and both must exist by then.
    buildStep();
}

void FindBestSheet::run() {
    // Starts the coroutine without waiting for it. Progress and outcome come back through the
    // model's changed signal.
    fireAndForget(m_model->run());
}

void FindBestSheet::cancel() {
    m_model->cancel();
}

void FindBestSheet::switchToWinner() {
    m_model->switchToWinner();
}

void FindBestSheet::onModelChanged() {
    if (m_model->phase() != m_shownPhase) {
        // The old step has to be measured before buildStep replaces it. Before the first layout
        // the width is 0, and the hint's width of 440 stands in.
        m_fromHeight = stepHeight(width() > 0 ? width() : 440);
        m_shownPhase = m_model->phase();
        buildStep();
        // Restarting from 0 makes heightForWidth begin at m_fromHeight and run to the height of
        // the new step.
        m_height->setValue(0);
        m_height->animateTo(1);
        // The builders have already called their update method, so nothing is left to refresh
        // after a phase change.
        return;
    }
    switch (m_shownPhase) {
        case FindBestPhase::pickNodes:
            updateNodePicker();
            break;
        case FindBestPhase::pickMode:
            updateModePicker();
            break;
        case FindBestPhase::running:
            updateProgress();
            break;
        // These two steps are filled once when built and have nothing that changes while they are
        // shown.
        case FindBestPhase::pickCountry:
        case FindBestPhase::result:
            break;
    }
}

void FindBestSheet::buildStep() {
    if (m_step) {
        m_step->hide();
        // The change of phase can come from a tap inside this very step, so the step is hidden now
        // and deleted once control is back in the event loop.
        m_step->deleteLater();
    }
    // The old step's widgets are about to go. The update methods test some of these pointers to
    // see whether their step is up, so all are reset before a builder sets its own.
    m_selectedLine = nullptr;
    m_selectLink = nullptr;
    m_nodeGrid = nullptr;
    m_continue = nullptr;
    m_latencyTile = nullptr;
    m_speedTile = nullptr;
    m_trafficBox = nullptr;
    m_trafficText = nullptr;
    m_start = nullptr;
    m_bar = nullptr;
    m_barValue = nullptr;
    m_cancel = nullptr;
    // The old buttons must leave before the builder adds its own, as all steps share this row.
    m_actions->clear();
    switch (m_shownPhase) {
        case FindBestPhase::pickCountry:
            m_step = buildCountryPicker();
            break;
        case FindBestPhase::pickNodes:
            m_step = buildNodePicker();
            break;
        case FindBestPhase::pickMode:
            m_step = buildModePicker();
            break;
        case FindBestPhase::running:
            m_step = buildProgress();
            break;
        case FindBestPhase::result:
            m_step = buildResult();
            break;
    }
    m_step->setParent(this);
    // The step gets its size before it is shown. Its full height is used even when the sheet is
    // still growing towards it.
    m_step->setGeometry(0, 0, width(), stepHeight(width()));
    m_step->show();
    m_actions->updateGeometry();
    updateGeometry();
}

QWidget* FindBestSheet::actionRow() const {
    return m_actions;
}

QWidget* FindBestSheet::buildCountryPicker() {
    auto* step = new StepColumn;
    StepColumn* layout = step;
    layout->addWidget(label(text("nodes.findBest.pickCountry"), kPromptStyle));
    auto* grid = new TileGrid([](int) { return 3; }, 1.2);
    for (const auto& [code, nodes] : m_model->groups()) {
        // A copy for the tap handler, which runs long after the loop variable is gone.
        const QString country = code;
        FindBestModel* model = m_model;
        // The name comes from the group's first node, so the model must not hand out an empty
        // group.
        grid->addTile(new FindBestCountryTile(code, countryDisplayName(nodeCountryCode(nodes.first())),
                                              static_cast<int>(nodes.size()),
                                              [model, country] { model->pickCountry(country); }));
    }
    layout->addWidget(grid);
    return step;
}

QWidget* FindBestSheet::buildNodePicker() {
    auto* step = new StepColumn;
    StepColumn* layout = step;
    layout->addWidget(label(text("nodes.findBest.pickNodes"), kPromptStyle));
    m_selectedLine = label(QString(), kLineStyle, true);
    FindBestModel* model = m_model;
    m_selectLink = new LinkButton(QString(), [model] { model->toggleAll(); });
    layout->addWidget(new TextWithLink(m_selectedLine, m_selectLink));
    m_nodeGrid = new TileGrid(
        [](int width) {
            // The size hint's width of 440 gives three columns.
            if (width >= 600) return 4;
            return width >= 400 ? 3 : 2;
        },
        2.4);
    const NodeLatencies& latencies = m_model->serverList().latencies();
    for (const ServerNode& node : m_model->countryNodes()) {
        const qint64 id = node.id;
        // A node without a measured latency gets no value at all, which the tile can tell apart
        // from a real figure.
        const auto latency = latencies.constFind(id);
        m_nodeGrid->addTile(new FindBestNodeTile(
            node.name, latency == latencies.constEnd() ? std::nullopt : std::optional<int>(*latency),
            m_model->selectedIds().contains(id), [model, id] { model->toggleNode(id); }));
    }
    layout->addWidget(m_nodeGrid);
    // The button starts without a handler; updateNodePicker below sets it according to the
    // selection.
    m_continue = new PrimaryButton(text("common.continue"), {});
    m_continue->setFullWidth(true);
    m_actions->addAction(m_continue);
    updateNodePicker();
    return step;
}

void FindBestSheet::updateNodePicker() {
    // Without the node step there is nothing to refresh. The other pointers used here are set and
    // reset together with this one.
    if (!m_selectedLine) return;
    m_selectedLine->setText(
        text("nodes.findBest.selected", {{QStringLiteral("count"), QString::number(m_model->selectedIds().size())},
                                         {QStringLiteral("total"), QString::number(m_model->countryNodes().size())}}));
    m_selectLink->setLabel(text(m_model->allSelected() ? "nodes.findBest.clearAll" : "nodes.findBest.selectAll"));
    const QList<QWidget*>& tiles = m_nodeGrid->tiles();
    // Tiles and nodes are matched by position, which holds because the grid was filled in the
    // order of countryNodes. The cast relies on the grid holding node tiles only, and the loop
    // stops at the shorter list.
    for (qsizetype i = 0; i < tiles.size() && i < m_model->countryNodes().size(); ++i)
        static_cast<FindBestNodeTile*>(tiles[i])->setSelected(
            m_model->selectedIds().contains(m_model->countryNodes()[i].id));
    FindBestModel* model = m_model;
    // With nothing selected the handler is taken away, so the mode step cannot be reached without
    // a node.
    if (m_model->selectedIds().isEmpty())
        m_continue->setOnTap({});
    else
        m_continue->setOnTap([model] { model->continueToMode(); });
}

QWidget* FindBestSheet::buildModePicker() {
    auto* step = new StepColumn;
    StepColumn* layout = step;
    layout->addWidget(label(text("nodes.findBest.pickMode"), kPromptStyle));
    FindBestModel* model = m_model;
    m_latencyTile = new FindBestModeTile(NodesIcons::cellTower, text("nodes.findBest.mode.latency"),
                                         text("nodes.findBest.mode.latency.desc"), true,
                                         [model] { model->setMode(FindBestMode::latency); });
    m_speedTile = new FindBestModeTile(NodesIcons::speed, text("nodes.findBest.mode.speed"), QString(), false,
                                       [model] { model->setMode(FindBestMode::speed); });
    layout->addWidget(m_latencyTile);
    layout->addWidget(m_speedTile);
    m_trafficText = label(QString(), kInfoStyle);
    m_trafficBox = new InfoBox(m_trafficText);
    layout->addWidget(m_trafficBox);
    m_start = new PrimaryButton(text("nodes.findBest.start"), [this] { run(); });
    m_start->setFullWidth(true);
    m_actions->addAction(m_start);
    updateModePicker();
    return step;
}

void FindBestSheet::updateModePicker() {
    if (!m_latencyTile) return;
    const qsizetype count = m_model->selectedNodes().size();
    // The estimate grows with the number of nodes and is shown twice, in the speed tile's
    // description and in the traffic warning.
    const QString megabytes = QString::number(count * FindBestModel::kMegabytesPerNode);
    m_speedTile->setDescription(
        text("nodes.findBest.mode.speed.desc",
             {{QStringLiteral("count"), QString::number(count)}, {QStringLiteral("mb"), megabytes}}));
    const bool speed = m_model->mode() == FindBestMode::speed;
    m_latencyTile->setSelected(!speed);
    m_speedTile->setSelected(speed);
    m_trafficText->setText(text("nodes.findBest.trafficWarning", {{QStringLiteral("mb"), megabytes}}));
    // The warning concerns the speed mode only. Hidden, it takes no room in the column, so
    // choosing a mode changes the step's height.
    m_trafficBox->setVisible(speed);
    if (count > 0)
        m_start->setOnTap([this] { run(); });
    else
        m_start->setOnTap({});
    // The phase stays the same here, so no height animation runs. The step takes its new height at
    // once and the sheet asks for a new layout.
    if (m_step) {
        m_step->setGeometry(0, 0, width(), stepHeight(width()));
        updateGeometry();
    }
}

QWidget* FindBestSheet::buildProgress() {
    auto* step = new StepColumn;
    StepColumn* layout = step;
    layout->addWidget(label(text(m_model->mode() == FindBestMode::speed ? "nodes.findBest.testing.speed"
                                                                        : "nodes.findBest.testing.latency"),
                            kPromptStyle));
    // The step is the animation's parent, so the bar and the value it reads are released together.
    m_barValue = new AppAnimation(kStepAnimation, easeOutCubicCurve(), step);
    FindBestModel* model = m_model;
    m_bar = new RunProgress(m_barValue, [model] {
        return QString::number(model->done()) + QStringLiteral(" / ") + QString::number(model->total());
    });
    layout->addWidget(m_bar);
    m_cancel = new SecondaryButton(text("common.cancel"), [this] { cancel(); });
    m_cancel->setFullWidth(true);
    m_actions->addAction(m_cancel);
    // A first call here brings the bar and the button in line with the model, which may already
    // have counted results.
    updateProgress();
    return step;
}

void FindBestSheet::updateProgress() {
    if (!m_bar) return;
    const int total = m_model->total();
    // A total below 1 shows an empty bar and avoids a division by zero. The cast comes before the
    // division: 3 of 12 gives 0.25, where whole numbers would give 0.
    m_barValue->animateTo(total < 1 ? 0.0 : static_cast<double>(m_model->done()) / total);
    // The count text is not part of the animation, so the bar is repainted here for it.
    m_bar->update();
    // The run takes a moment to wind down after a cancel. Until then the button says so and has no
    // handler, so a second tap does nothing.
    if (m_model->stopping()) {
        m_cancel->setLabel(text("nodes.findBest.stopping"));
        m_cancel->setOnTap({});
    }
}

QWidget* FindBestSheet::buildResult() {
    auto* step = new StepColumn;
    StepColumn* layout = step;
    const std::optional<ServerNode>& winner = m_model->winner();
    if (!winner) {
        layout->addWidget(new ResultIcon(NodesIcons::sentimentDissatisfied, false));
        PlainTextView* none = label(text("nodes.findBest.noResult"), kLineStyle, true);
        none->setAlignment(Qt::AlignHCenter);
        layout->addWidget(none);
        // Without a winner there is nothing to switch to, and the action row stays empty.
        return step;
    }
    layout->addWidget(new ResultIcon(NodesIcons::emojiEvents, true));
    PlainTextView* name = label(winner->name, kWinnerStyle);
    name->setAlignment(Qt::AlignHCenter);
    layout->addWidget(name);
    // The figure follows the tested mode: 45.67 becomes "45.7 Mbps", a latency of 83 becomes
    // "83ms". A missing value prints as 0.
    const QString value = m_model->mode() == FindBestMode::speed
                              ? QString::number(m_model->winnerMbps().value_or(0), 'f', 1) + QStringLiteral(" Mbps")
                              : QString::number(m_model->winnerLatency().value_or(0)) + QStringLiteral("ms");
    PlainTextView* figure = label(value, kValueStyle);
    figure->setColorRole([](const AppPalette& palette) { return palette.brand; });
    figure->setAlignment(Qt::AlignHCenter);
    layout->addWidget(figure);
    const std::optional<ServerNode>& selected = m_model->serverList().selectedNode();
    PrimaryButton* button = nullptr;
    // When the winner is already the selected node, the button only closes the sheet; otherwise it
    // asks the model to switch.
    if (selected && selected->id == winner->id)
        button = new PrimaryButton(text("nodes.findBest.alreadySelected"), [this] { closeAppSheet(this, QVariant()); });
    else
        button = new PrimaryButton(text("nodes.findBest.switch"), [this] { switchToWinner(); });
    button->setObjectName(QStringLiteral("FindBestResultButton"));
    button->setFullWidth(true);
    m_actions->addAction(button);
    return step;
}

int FindBestSheet::stepHeight(int width) const {
    if (!m_step) return 0;
    return m_step->heightForWidth(width);
}

int FindBestSheet::heightForWidth(int width) const {
    const int target = stepHeight(width);
    const double t = m_height->value();
    if (t >= 1) return target;
    // Runs in a straight line between the two heights, with the easing already in t: from 200 to
    // 320 at 0.25 gives 230. A lower target makes the sheet shrink the same way.
    return static_cast<int>(std::round(m_fromHeight + (target - m_fromHeight) * t));
}

QSize FindBestSheet::sizeHint() const {
    return QSize(440, heightForWidth(440));
}

void FindBestSheet::resizeEvent(QResizeEvent*) {
    // The step never gets less than its own height, so while the sheet grows its lower part is cut
    // off instead of squeezed.
    if (m_step) m_step->setGeometry(0, 0, width(), std::max(height(), stepHeight(width())));
}

FindBestSheet* createFindBestSheet(const NodesScreenServices& services) {
    // All three services are needed, so the caller gets nullptr when one is missing and has to
    // check for it. The new sheet has no parent, and its owner is up to the caller.
    if (!services.serverList || !services.probe || !services.speedTests) return nullptr;
    return new FindBestSheet(*services.serverList, *services.probe, *services.speedTests);
}

#include "moc_find_best_sheet.cpp"
