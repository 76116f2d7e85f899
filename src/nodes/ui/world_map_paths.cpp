/*
 * Turns the d attributes of an SVG file into one painter path and keeps it in file-level state.
 * The first loadWorldMapPaths call starts a shared task that reads the file and passes its text to
 * buildWorldMapPath, which has appendPathData parse each d value and then stores the result.
 * storedWorldMapPath only looks at that state and starts no load.
 */
#include "nodes/ui/world_map_paths.h"

#include <QFile>

#include <optional>

namespace {
std::optional<SharedTask<WorldMapPath>> g_load;
WorldMapPath g_path;
QString g_assetPath;

const QRegularExpression& dAttributePattern() {
    // The whitespace before the d keeps attributes that merely end in that letter, such as id,
    // from matching.
    static const QRegularExpression pattern(QStringLiteral("\\sd=\"([^\"]*)\""));
    return pattern;
}

bool isCommand(const QString& token) {
    return token.size() == 1 && token.at(0).isLetter();
}

// Taken by value, since the coroutine suspends before it uses the path and a reference could
// dangle by then.
QCoro::Task<WorldMapPath> loadOnce(QString assetPath) {
    // Off the caller's stack: the load runs on a later turn of the event loop.
    co_await TimerService::instance().sleepFor(std::chrono::milliseconds(0));
    QFile file(assetPath);
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemError(QStringLiteral("cannot read ") + assetPath + QStringLiteral(": ") + file.errorString());
    const QString svg = QString::fromUtf8(file.readAll());
    WorldMapPath path = buildWorldMapPath(svg);
    co_return path;
}
}  // namespace

// The base class is initialised first, so the message is built before source is moved into the
// member.
PathDataFormatError::PathDataFormatError(const QString& message, QString source)
    : std::runtime_error((message + QStringLiteral(": ") + source).toStdString()), m_source(std::move(source)) {}

const QRegularExpression& worldMapTokenPattern() {
    // Numbers need no separator: "10-5" gives "10" and "-5", and "1.5.5" gives "1.5" and ".5".
    static const QRegularExpression pattern(QStringLiteral("[MmLlHhVvZz]|-?\\d*\\.?\\d+(?:[eE][-+]?\\d+)?"));
    return pattern;
}

void appendPathData(QPainterPath& path, const QString& data) {
    QStringList tokens;
    for (auto it = worldMapTokenPattern().globalMatch(data); it.hasNext();) tokens.append(it.next().captured(0));

    // Fails both past the last token and on a command letter: in "M 10 L" the y coordinate meets
    // "L" and throws.
    auto number = [&tokens](qsizetype i) {
        if (i >= tokens.size()) throw PathDataFormatError(QStringLiteral("Invalid double"), QString());
        bool ok = false;
        const double value = tokens.at(i).toDouble(&ok);
        if (!ok) throw PathDataFormatError(QStringLiteral("Invalid double"), tokens.at(i));
        return value;
    };

    QChar command;
    // After a close a line starts a new subpath at the current point (Qt
    // would start it at the origin).
    bool closed = false;
    auto lineTo = [&path, &closed](const QPointF& from, const QPointF& to) {
        if (closed) path.moveTo(from);
        closed = false;
        path.lineTo(to);
    };
    QPointF current(0, 0);
    QPointF start(0, 0);
    qsizetype i = 0;
    while (i < tokens.size()) {
        const QString& token = tokens.at(i);
        if (isCommand(token)) {
            ++i;
            const QChar letter = token.at(0);
            if (letter == u'Z' || letter == u'z') {
                path.closeSubpath();
                closed = true;
                // A relative command after the close counts from the subpath's start.
                current = start;
                command = u'Z';
                continue;
            }
            // A command letter that ends the data is dropped without an error.
            if (i >= tokens.size()) break;
            command = letter;
        }
        // The command stays in force until another letter replaces it, so coordinates may repeat
        // without one.
        const bool relative = command.isLower();
        switch (command.toUpper().unicode()) {
        case u'M': {
            QPointF point(number(i), number(i + 1));
            if (relative) point += current;
            path.moveTo(point);
            closed = false;
            current = start = point;
            i += 2;
            // Further pairs after a move are lines: "m 1 2 3 4" moves to (1, 2) and draws to (4,
            // 6).
            command = relative ? u'l' : u'L';
            break;
        }
        case u'L': {
            QPointF point(number(i), number(i + 1));
            if (relative) point += current;
            lineTo(current, point);
            current = point;
            i += 2;
            break;
        }
        case u'H': {
            const QPointF point(number(i) + (relative ? current.x() : 0), current.y());
            lineTo(current, point);
            current = point;
            i += 1;
            break;
        }
        case u'V': {
            const QPointF point(current.x(), number(i) + (relative ? current.y() : 0));
            lineTo(current, point);
            current = point;
            i += 1;
            break;
        }
        default:
            // No command yet, or after a close: the number is skipped.
            i += 1;
            break;
        }
    }
}

WorldMapPath buildWorldMapPath(const QString& svg) {
    auto path = std::make_shared<QPainterPath>();
    for (auto it = dAttributePattern().globalMatch(svg); it.hasNext();) appendPathData(*path, it.next().captured(1));
    // Reached only when every d value has parsed; an exception leaves the previously stored path
    // in place.
    g_path = path;
    return g_path;
}

WorldMapPath storedWorldMapPath() {
    return g_path;
}

SharedTask<WorldMapPath> loadWorldMapPaths() {
    // The asset path is read only when a load starts, so changing it has no effect until g_load is
    // reset.
    if (!g_load) g_load.emplace(loadOnce(g_assetPath.isEmpty() ? QString::fromLatin1(kWorldMapAsset) : g_assetPath));
    return *g_load;
}

void resetWorldMapPathsForTesting(const QString& assetPath) {
    g_load.reset();
    g_path.reset();
    g_assetPath = assetPath;
}
