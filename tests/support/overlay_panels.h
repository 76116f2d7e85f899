#pragma once

#include "core/ui/kit/modal_layer.h"
#include "core/ui/kit/overlay_host.h"

// The content of the topmost modal layer of `host` that is not leaving, as
// a T (the panel itself or a T inside it); nullptr when it holds none.
template <typename T>
T* topPanelOf(const OverlayHost* host) {
    const QList<ModalLayer*> layers = host->modalLayers();
    for (auto it = layers.crbegin(); it != layers.crend(); ++it) {
        ModalLayer* layer = *it;
        if (layer->isClosing() || !layer->panel()) continue;
        if (auto* panel = qobject_cast<T*>(layer->panel())) return panel;
        return layer->panel()->findChild<T*>();
    }
    return nullptr;
}
