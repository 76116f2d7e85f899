#pragma once

#include "core/ui/kit/modal_completion.h"
#include "core/ui/kit/popup_menu_panel.h"

#include <QCoro/QCoroTask>

#include <optional>

// The popup menu of a control: a PopupMenuPanel 8 px under `anchor`,
// right-aligned with it and kept 8 px inside the overlay, over a clear
// barrier that dismisses it. Choosing an entry closes it with that entry's
// value.
class AnchoredPopupMenu {
public:
    static constexpr int kAnchorGap = 8;

    // nullptr (nothing shown) when the anchor has no window overlay.
    static std::shared_ptr<ModalCompletion> open(QWidget* anchor, QList<PopupMenuItem> items);

    template <typename T = QVariant>
    static QCoro::Task<std::optional<T>> show(QWidget* anchor, QList<PopupMenuItem> items) {
        std::shared_ptr<ModalCompletion> completion = open(anchor, std::move(items));
        if (!completion) co_return std::nullopt;
        QCoro::Task<std::optional<QVariant>> answer = awaitModal(completion);
        const std::optional<QVariant> value = co_await answer;
        if (!value || !value->canConvert<T>()) co_return std::nullopt;
        co_return value->template value<T>();
    }
};
