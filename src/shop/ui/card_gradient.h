#pragma once

#include <QColor>
#include <QLinearGradient>
#include <QRectF>

// A plan's two colours: `from` (lighter, top-left) and `to` (darker,
// bottom-right). `to` is the plan's accent on every shop screen.
struct CardGradient {
    QColor from;
    QColor to;

    // `from` at the top-left corner of `box`, `to` at its bottom-right, clamped.
    QLinearGradient toLinearGradient(const QRectF& box) const;

    bool operator==(const CardGradient&) const = default;
};

// Entry |n| mod 3 of the partner palette with `partner`, else entry |n| mod
// 10 of the main palette.
CardGradient cardGradientFor(qint64 n, bool partner);
