#include "core/ui/kit/anchored_popup_menu.h"

#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/overlay_host.h"

std::shared_ptr<ModalCompletion> AnchoredPopupMenu::open(QWidget* anchor, QList<PopupMenuItem> items) {
    OverlayHost* host = OverlayHost::of(anchor);
    if (!host) return nullptr;
    // The layer is made after its panel: the panel's callback reaches it
    // through this holder.
    auto target = std::make_shared<QPointer<ModalLayer>>();
    auto* panel = new PopupMenuPanel(std::move(items), [target](const QVariant& value) {
        if (*target && !(*target)->isClosing()) (*target)->close(value);
    });
    ModalLayer::Options options;
    options.kind = ModalLayer::Kind::popup;
    options.barrierDismissible = true;
    options.barrierColor = Qt::transparent;
    // The overlay lies over the window but is no ancestor of the anchor. The
    // menu hangs 8 px under the anchor's bottom-right corner and keeps that
    // corner's gap to the overlay's right edge.
    const QRectF box(host->mapFromGlobal(anchor->mapToGlobal(QPoint(0, 0))), anchor->size());
    options.anchor = box.translated(0, kAnchorGap);
    options.popupRightGap = host->width() - box.right();
    options.panelRadii = CornerRadii::all(PopupMenuPanel::kRadius);
    options.panelShadows = {BoxShadow{QColor(0, 0, 0, 46), QPointF(0, 6), 18, 0}};
    auto* layer = new ModalLayer(host, panel, options);
    *target = layer;
    panel->setAnimation(layer->routeAnimation());
    return layer->completion();
}
