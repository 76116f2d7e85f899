#include "support/log_bundle.h"

#include "support/gzip_stream.h"

#include <algorithm>
#include <map>
#include <optional>

namespace {
QByteArray headerLine(const LogSection& section) {
    return "===== " + section.name.toUtf8() + " =====\n";
}

void appendSection(GzipStream& stream, const LogSection& section) {
    stream.append(headerLine(section));
    stream.append(section.bytes);
    stream.append("\n");
}

// The whole gzip of sections[from…]; none once it passes `limit`.
std::optional<QByteArray> compressFrom(const QList<LogSection>& sections, qsizetype from, std::optional<qint64> limit) {
    GzipStream stream(limit);
    for (qsizetype i = from; i < sections.size() && !stream.overLimit(); ++i) appendSection(stream, sections[i]);
    stream.finish();
    if (stream.overLimit()) return std::nullopt;
    return stream.bytes();
}

// The first section to keep by the estimate: the sum of the sections'
// compressed sizes (each alone, without its gzip frame), newest first, until
// it passes the budget.
qsizetype estimatedCut(const QList<LogSection>& sections, qint64 budget, LogBundle::Passes& passes) {
    qint64 estimate = GzipStream::kFrameBytes;
    for (qsizetype i = sections.size() - 1; i >= 0; --i) {
        GzipStream alone(budget + GzipStream::kFrameBytes);
        appendSection(alone, sections[i]);
        alone.finish();
        ++passes.section;
        estimate += alone.size() - GzipStream::kFrameBytes;
        if (alone.overLimit() || estimate > budget) return i + 1;
    }
    return 0;
}
}  // namespace

QByteArray LogBundle::text(const QList<LogSection>& sections, qsizetype from) {
    if (from >= sections.size()) return QByteArray(kNoLogsText);
    QByteArray text;
    for (qsizetype i = from; i < sections.size(); ++i) {
        text += headerLine(sections[i]);
        text += sections[i].bytes;
        text += '\n';
    }
    return text;
}

LogBundle LogBundle::compress(const QList<LogSection>& sections, qint64 budget, Passes* passes) {
    Passes counted;
    LogBundle bundle;
    if (sections.isEmpty()) {
        bundle.gz = GzipStream::compress(kNoLogsText);
        ++counted.bundle;
        if (passes) *passes = counted;
        return bundle;
    }
    // Dropping stops with one section left.
    const qsizetype lastCut = sections.size() - 1;
    std::map<qsizetype, QByteArray> fitting;
    // Whether keeping sections[cut…] ends the dropping (the bytes of a cut
    // that fits are kept).
    const auto stopsAt = [&](qsizetype cut) {
        if (cut >= lastCut) return true;
        if (fitting.contains(cut)) return true;
        ++counted.bundle;
        std::optional<QByteArray> gz = compressFrom(sections, cut, budget);
        if (!gz) return false;
        // Only the smallest fitting cut can be the answer.
        fitting.erase(fitting.upper_bound(cut), fitting.end());
        fitting.emplace(cut, std::move(*gz));
        return true;
    };

    // Most bundles fit whole: one pass. Otherwise a cut that stops (hi) and
    // one that does not (lo) are found by steps that double away from the
    // estimate, then halved down to neighbours.
    qsizetype hi = 0;
    qsizetype lo = -1;
    if (!stopsAt(0)) {
        lo = 0;
        const qsizetype guess = std::clamp<qsizetype>(estimatedCut(sections, budget, counted), 1, lastCut);
        if (stopsAt(guess)) {
            hi = guess;
            for (qsizetype step = 1; hi - step > lo; step *= 2) {
                const qsizetype candidate = hi - step;
                if (!stopsAt(candidate)) {
                    lo = candidate;
                    break;
                }
                hi = candidate;
            }
        } else {
            lo = guess;
            for (qsizetype step = 1;; step *= 2) {
                const qsizetype candidate = std::min(lo + step, lastCut);
                if (stopsAt(candidate)) {
                    hi = candidate;
                    break;
                }
                lo = candidate;
            }
        }
    }
    while (hi - lo > 1) {
        const qsizetype middle = lo + (hi - lo) / 2;
        if (stopsAt(middle))
            hi = middle;
        else
            lo = middle;
    }

    if (auto found = fitting.find(hi); found != fitting.end()) {
        bundle.gz = std::move(found->second);
    } else {
        ++counted.bundle;
        bundle.gz = *compressFrom(sections, hi, std::nullopt);
    }
    for (qsizetype i = hi; i < sections.size(); ++i)
        if (sections[i].path) bundle.paths.append(*sections[i].path);
    if (passes) *passes = counted;
    return bundle;
}
