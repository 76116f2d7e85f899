// The yardstick of the start-up benchmark: a bare Qt window of the client's
// initial size. It prints "first frame drawn (+<ms> ms)" once its first frame
// is painted and then stays open, so the benchmark can read its memory too.
#include "platform/process_clock.h"

#include <QApplication>
#include <QPainter>
#include <QTextStream>
#include <QWidget>

namespace {
class BareWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), palette().window());
        if (m_drawn) return;
        m_drawn = true;
        QTextStream(stdout) << "first frame drawn" << sinceProcessStartText() << Qt::endl;
    }

private:
    bool m_drawn = false;
};
}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    BareWindow window;
    window.resize(768, 720);
    window.show();
    return QApplication::exec();
}
