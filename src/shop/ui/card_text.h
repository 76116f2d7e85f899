#pragma once

#include "shop/ui/card_tone.h"

#include <QString>

class PlainTextView;
class QWidget;

// A plain text of a subscription card in `size` and `weight`, its colour
// the tone's at paint time; with a line limit it ends in an ellipsis.
PlainTextView* cardText(const QString& text, qreal size, int weight, CardTone tone, int maxLines, QWidget* parent);
