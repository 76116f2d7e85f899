// The yardsticks of the start-up benchmark, linking nothing of App: a bare
// Qt window of the client's initial size, or with `--line <locale> <text>` the
// same window drawing one line of text in the client's font for that locale
// (the splash's wordmark style: 20 px, weight 600). It prints "first frame
// drawn (+<ms> ms)" once its first frame is on the screen, as the client
// does: on a queued call from that frame's paint, which runs after the paint
// has been flushed. Then it stays open, so the benchmark can read its memory.
#include "core/ui/kit/locale_font_families.h"
#include "platform/process_clock.h"

#include <QApplication>
#include <QPainter>
#include <QTextStream>
#include <QWidget>

#include <optional>

namespace {
struct Line {
    QString locale;
    QString text;
};

class BareWindow : public QWidget {
public:
    explicit BareWindow(std::optional<Line> line) : m_line(std::move(line)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), palette().window());
        if (m_line) {
            QFont font;
            font.setFamilies(localeFontFamilies(m_line->locale));
            font.setPixelSize(20);
            font.setWeight(QFont::DemiBold);
            font.setHintingPreference(QFont::PreferNoHinting);
            painter.setFont(font);
            painter.setPen(palette().windowText().color());
            painter.drawText(rect(), Qt::AlignCenter, m_line->text);
        }
        if (m_drawn) return;
        m_drawn = true;
        QMetaObject::invokeMethod(
            this, [] { QTextStream(stdout) << "first frame drawn" << sinceProcessStartText() << Qt::endl; },
            Qt::QueuedConnection);
    }

private:
    std::optional<Line> m_line;
    bool m_drawn = false;
};
}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    std::optional<Line> line;
    if (arguments.size() == 4 && arguments.at(1) == u"--line") line = Line{arguments.at(2), arguments.at(3)};
    BareWindow window(std::move(line));
    window.resize(768, 720);
    window.show();
    return QApplication::exec();
}
