/*
 * Builds the text view of a card; the colour callback holds a copy of the tone, as it runs after
 * this function has returned.
 */
#include "shop/ui/card_text.h"

#include "core/ui/kit/app_palette.h"
#include "core/ui/kit/plain_text_view.h"

PlainTextView* cardText(const QString& text, qreal size, int weight, CardTone tone, int maxLines, QWidget* parent) {
    auto* view = new PlainTextView(text, TextStyle{size, weight, 1.35, {}}, parent);
    view->setColorRole([tone](const AppPalette& palette) { return toneColour(palette, tone); });
    view->setMaxLines(maxLines);
    return view;
}
