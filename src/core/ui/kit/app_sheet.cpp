/*
 * Puts `content` into a sheet frame and that into a modal layer on the current overlay host. The
 * caller gets the layer's completion, through which the result arrives; closeAppSheet() finds the
 * layer from a widget inside it.
 */
#include "core/ui/kit/app_sheet.h"

#include "core/ui/kit/bottom_sheet_frame.h"
#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/overlay_host.h"

std::shared_ptr<ModalCompletion> openAppSheet(QWidget* content, const QString& title, bool scrollable,
                                              QWidget* actions) {
    OverlayHost* host = OverlayHost::current();
    if (!host) {
        delete content;
        return nullptr;
    }
    auto* frame = new BottomSheetFrame(title, content, scrollable, nullptr, actions);
    ModalLayer::Options options;
    options.kind = ModalLayer::Kind::sheet;
    options.barrierDismissible = true;
    auto* layer = new ModalLayer(host, frame, options);
    return layer->completion();
}

bool closeAppSheet(const QWidget* inside, const QVariant& value) {
    return ModalLayer::closeEnclosing(inside, value);
}
