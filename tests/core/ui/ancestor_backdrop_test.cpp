#include "core/ui/paint/ancestor_backdrop.h"

#include "support/event_wait.h"
#include "support/paint_watch.h"

#include <gtest/gtest.h>

#include <QGraphicsOpacityEffect>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

namespace {

// An ancestor whose picture differs from place to place: a copy from the wrong
// place or of the wrong size shows.
class GradientPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Bands of colour: every few pixels differ.
        for (int x = 0; x < width(); x += 7)
            painter.fillRect(QRect(x, 0, 7, height()), QColor::fromHsv((x * 5) % 360, 160, 80 + x % 150));
    }
};

// A parent between the window and the widget that paints only a part of its box.
class PatchPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(5, 8, 30, 22), QColor(30, 180, 60, 160));
    }
};

// A half-transparent ring over whatever lies under it, with or without a backdrop.
class RingWidget : public QWidget {
public:
    RingWidget(QWidget* parent, bool withBackdrop)
        : QWidget(parent), m_backdrop(withBackdrop ? new AncestorBackdrop(this) : nullptr) {}
    AncestorBackdrop* backdrop() const { return m_backdrop; }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        if (m_backdrop) m_backdrop->paint(painter, event->region());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(255, 255, 255, 120), 3));
        painter.drawEllipse(QRectF(rect()).adjusted(4, 4, -4, -4));
    }

private:
    AncestorBackdrop* m_backdrop;
};

// The largest difference of a channel between two pictures of one size.
// The raster engine rounds a blend by a unit differently where a clip cuts
// its spans elsewhere, so the copy, drawn under a clip of the widget's box,
// may differ from the window's picture by that.
int largestDifference(const QImage& a, const QImage& b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max(
                {largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    return largest;
}

struct Scene {
    explicit Scene(bool withBackdrop) : window(), patch(&window), ring(&patch, withBackdrop) {
        window.resize(160, 120);
        patch.setGeometry(20, 15, 110, 90);
        ring.setGeometry(12, 10, 70, 60);
    }
    GradientPanel window;
    PatchPanel patch;
    RingWidget ring;
};

}  // namespace

// The widget looks the same over its ancestors with a copy of them under it
// as drawn over them, wherever it sits and whatever its size.
TEST(AncestorBackdropTest, AWidgetOverItsCopyLooksAsOverItsAncestors) {
    struct Case {
        const char* name;
        QRect geometry;
    };
    const Case cases[] = {
        {"where it was first", QRect(12, 10, 70, 60)},
        {"moved", QRect(30, 25, 70, 60)},
        {"resized", QRect(2, 3, 50, 80)},
        {"partly outside its parent", QRect(70, 50, 70, 60)},
    };
    Scene plain(false);
    Scene copied(true);
    EXPECT_TRUE(copied.ring.testAttribute(Qt::WA_OpaquePaintEvent));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plain.ring.setGeometry(c.geometry);
        copied.ring.setGeometry(c.geometry);
        const int before = copied.ring.backdrop()->renders();
        const QImage expected = plain.window.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage actual = copied.window.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        ASSERT_EQ(actual.size(), expected.size());
        EXPECT_LE(largestDifference(actual, expected), 1);
        if (c.geometry != QRect(12, 10, 70, 60)) {
            EXPECT_GT(copied.ring.backdrop()->renders(), before);
        }
    }
}

// A frame of the widget in a shown window repaints the widget alone, not the
// ancestors under it; the copy is made once, not at every frame.
TEST(AncestorBackdropTest, AnUpdateRepaintsTheWidgetAloneFromOneCopy) {
    Scene scene(true);
    scene.window.show();
    ASSERT_TRUE(waitUntil([&] { return scene.ring.backdrop()->renders() > 0; }));
    PaintWatch watch(&scene.window);
    const int renders = scene.ring.backdrop()->renders();
    for (int frame = 0; frame < 3; ++frame) {
        const int painted = watch.paintsOf(&scene.ring);
        scene.ring.backdrop()->update(QRect(0, 0, 40, 30));
        ASSERT_TRUE(waitUntil([&] { return watch.paintsOf(&scene.ring) > painted; }));
    }
    EXPECT_EQ(watch.paintsOf(&scene.window), 0);
    EXPECT_EQ(watch.paintsOf(&scene.patch), 0);
    EXPECT_EQ(scene.ring.backdrop()->renders(), renders);
}

// Under an ancestor's graphics effect (a route's fade) the widget is painted
// through the effect like any other, and opaque again once it is gone.
TEST(AncestorBackdropTest, UnderAnAncestorsEffectTheWidgetIsLeftToTheEffect) {
    Scene scene(true);
    scene.window.show();
    auto* fade = new QGraphicsOpacityEffect(&scene.patch);
    fade->setOpacity(0.5);
    scene.patch.setGraphicsEffect(fade);
    scene.ring.backdrop()->update(scene.ring.rect());
    EXPECT_FALSE(scene.ring.testAttribute(Qt::WA_OpaquePaintEvent));
    PaintWatch watch(&scene.window);
    ASSERT_TRUE(waitUntil([&] { return watch.paintsOf(&scene.ring) > 0; }));
    EXPECT_GT(watch.paintsOf(&scene.patch), 0) << "the effect's source is drawn again";
    scene.patch.setGraphicsEffect(nullptr);
    scene.ring.backdrop()->update(scene.ring.rect());
    EXPECT_TRUE(scene.ring.testAttribute(Qt::WA_OpaquePaintEvent));
}
