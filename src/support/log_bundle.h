#pragma once

#include "support/log_section.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

// A gzip-compressed debug-log bundle and the paths of the log files whose
// sections it holds, in bundle order.
struct LogBundle {
    static constexpr char kNoLogsText[] = "===== no logs =====\n";

    // How much compressing a bundle took: whole-bundle passes (a pass that
    // stopped at the budget counts) and single-section passes of the estimate.
    struct Passes {
        int bundle = 0;
        int section = 0;
    };

    QByteArray gz;
    QStringList paths;

    // The bundle text of sections[from…]: per section "===== <name> =====\n",
    // its bytes and "\n"; "===== no logs =====\n" when there is none.
    static QByteArray text(const QList<LogSection>& sections, qsizetype from = 0);

    // The gzip of the text with the fewest oldest sections dropped so that it
    // fits the budget, or with one section left, whatever its size. The
    // compressed size of each section alone, newest first, tells roughly
    // where the cut lies; whole passes, each stopping as soon as it passes
    // the budget, then find the exact cut around it. The compressed size
    // only falls as older sections go, so the cut found is the one dropping
    // section after section would reach.
    static LogBundle compress(const QList<LogSection>& sections, qint64 budget, Passes* passes = nullptr);
};
