// A support conversation of 2,000 messages in the conversation's message
// list, 768 × 720 in the software raster of the offscreen platform:
// - BM_TicketChatOpenToFirstFrame: the list is made, given the messages
//   (every row measured for its height, none built but those in view),
//   laid out at its end and drawn into an image once.
// - BM_TicketChatScrollFrameAtEnd: one frame of scrolling near the end,
//   60 px up or down: rows coming into view are built and the list drawn.
#include "bench_app.h"
#include "core/app_log.h"
#include "core/ui/kit/app_theme.h"
#include "core/ui/kit/lazy_list_view.h"
#include "core/ui/kit/overlay_host.h"
#include "support/ticket.h"
#include "support/ui/ticket_message_list.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QImage>
#include <QScrollBar>

#include <memory>

namespace {
constexpr int kMessages = 2000;
constexpr int kChatScrollStep = 60;

QList<TicketMessage> conversation() {
    static const char* lines[] = {
        "Hello! Thanks for reaching out to VeskVPN support.",
        "It still drops every few minutes on Wi-Fi, both at home and at work, even after switching nodes.",
        "Could you upload a diagnostic log from Settings → Help → Upload log?",
        "OK.",
        "The issue was caused by a certificate rotation on that relay. It is fixed now; please reconnect and let "
        "us know whether the connection stays up through the evening.",
        "我们已经为您补发了套餐时长，请刷新查看。",
    };
    QList<TicketMessage> messages;
    qint64 at = 1'760'000'000;
    for (int i = 0; i < kMessages; ++i) {
        at += i % 3 == 0 ? 1'900 : 70;
        messages.append(TicketMessage{QString::fromUtf8(lines[i % 6]), (i / 3) % 2 == 1, at});
    }
    return messages;
}

struct ChatWindow {
    ChatWindow() {
        window = std::make_unique<QWidget>();
        window->resize(768, 720);
        AppTheme::apply(window.get(), buildDefaultAppTheme());
        OverlayHost::install(window.get());
        window->show();
        image = QImage(window->size(), QImage::Format_ARGB32_Premultiplied);
    }
    void open(const QList<TicketMessage>& messages) {
        delete list;
        list = new TicketMessageList(window.get());
        list->setGeometry(window->rect());
        list->show();
        list->setMessages(messages, false);
        QScrollBar* bar = list->list()->verticalScrollBar();
        bar->setValue(bar->maximum());
        draw();
    }
    void draw() {
        image.fill(Qt::transparent);
        window->render(&image);
    }

    std::unique_ptr<QWidget> window;
    TicketMessageList* list = nullptr;
    QImage image;
};

void BM_TicketChatOpenToFirstFrame(benchmark::State& state) {
    ensureBenchApp();
    AppLog::setConsoleEnabled(false);
    const QList<TicketMessage> messages = conversation();
    ChatWindow chat;
    for (auto _ : state) chat.open(messages);
    state.counters["messages"] = double(chat.list->messages().size());
    state.counters["rows_built"] = double(chat.list->list()->builtRows().size());
}

void BM_TicketChatScrollFrameAtEnd(benchmark::State& state) {
    ensureBenchApp();
    AppLog::setConsoleEnabled(false);
    ChatWindow chat;
    chat.open(conversation());
    QScrollBar* bar = chat.list->list()->verticalScrollBar();
    const int end = bar->maximum();
    bool up = true;
    for (auto _ : state) {
        bar->setValue(up ? end - kChatScrollStep : end);
        up = !up;
        chat.draw();
    }
    state.counters["rows_built"] = double(chat.list->list()->builtRows().size());
}

}  // namespace

BENCHMARK(BM_TicketChatOpenToFirstFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TicketChatScrollFrameAtEnd)->Unit(benchmark::kMicrosecond);
