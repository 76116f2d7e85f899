/*
 * Serves fixed link data and draws the icons for it on request. links() builds the JSON, and
 * answer() maps a request's path and query to a PNG or an error reply. Both icon routes end in
 * iconPng(), which hashes a seed into a colour, samples two shapes per pixel and packs the rows as
 * PNG chunks. The same seed and size give the same picture, so nothing is stored between requests.
 */
#include "fake_quick_links.h"

#include <QCryptographicHash>
#include <QUrlQuery>

#include <zlib.h>

#include <algorithm>
#include <cmath>

namespace {
// links() also points at "docs.png", which is absent here, so answer() gives 404 for that icon.
const QStringList kServedIcons{QStringLiteral("status"), QStringLiteral("help")};

// PNG stores its integers with the most significant byte first: 96 becomes 00 00 00 60.
void appendBigEndian(QByteArray& bytes, quint32 value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.append(char((value >> shift) & 0xff));
}

// The length field counts the data alone, while the CRC covers type and data together, hence the
// joined `typed`. `type` must hold at least four characters.
void appendChunk(QByteArray& png, const char* type, const QByteArray& data) {
    appendBigEndian(png, quint32(data.size()));
    QByteArray typed(type, 4);
    typed += data;
    png += typed;
    appendBigEndian(png, quint32(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()))));
}

// How much of the pixel at (x, y) a shape covers, from 4 × 4 samples.
template <typename Inside>
double coverage(int x, int y, Inside inside) {
    int hits = 0;
    // Samples sit at the centres of the sub-cells, at 0.125, 0.375, 0.625 and 0.875 of a pixel. A
    // shape holding 8 of the 16 gives 0.5, which smooths its edge.
    for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx)
            if (inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4)) ++hits;
    return hits / 16.0;
}
}  // namespace

QByteArray FakeQuickLinks::iconPng(const QString& seed, int size) {
    const QByteArray digest = QCryptographicHash::hash(seed.toUtf8(), QCryptographicHash::Sha256);
    // Each channel lands in 40 to 199, which keeps the tile distinct from the white ring: a digest
    // byte of 200 gives 40 + 40 = 80.
    const int red = 40 + static_cast<unsigned char>(digest[0]) % 160;
    const int green = 40 + static_cast<unsigned char>(digest[1]) % 160;
    const int blue = 40 + static_cast<unsigned char>(digest[2]) % 160;
    const double radius = size * 0.22;
    const double centre = size / 2.0;
    auto inTile = [&](double px, double py) {
        // dx and dy are zero between the corner zones, so the straight edges pass. In a corner
        // they measure the distance from the centre of that corner's circle, which rounds it off.
        const double dx = std::max({radius - px, px - (size - radius), 0.0});
        const double dy = std::max({radius - py, py - (size - radius), 0.0});
        return dx * dx + dy * dy <= radius * radius;
    };
    auto inRing = [&](double px, double py) {
        const double d = std::hypot(px - centre, py - centre);
        return d >= size * 0.18 && d <= size * 0.30;
    };
    QByteArray rows;
    for (int y = 0; y < size; ++y) {
        // A PNG row starts with its filter type, and 0 means unfiltered. Without this byte the
        // decoder would take the first red value as the filter.
        rows.append(char(0));
        for (int x = 0; x < size; ++x) {
            const double tile = coverage(x, y, inTile);
            const double ring = coverage(x, y, inRing);
            // Blends the channel towards 255 by the ring's coverage: 100 at coverage 0.5 gives
            // 177.5, rounded to 178.
            const auto mix = [&](int channel) { return char(std::lround(channel + (255 - channel) * ring)); };
            rows.append(mix(red));
            rows.append(mix(green));
            rows.append(mix(blue));
            // Tile coverage goes into alpha alone, and the colours are not multiplied by it, as
            // PNG expects.
            rows.append(char(std::lround(255 * tile)));
        }
    }
    // compressBound() gives the worst case for the buffer. compress2() then overwrites packedSize
    // with the real length, and the resize below cuts off the uninitialised rest.
    uLongf packedSize = compressBound(uLong(rows.size()));
    QByteArray packed(int(packedSize), Qt::Uninitialized);
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(rows.constData()),
              uLong(rows.size()), 9);
    packed.resize(int(packedSize));

    QByteArray header;
    appendBigEndian(header, quint32(size));
    appendBigEndian(header, quint32(size));
    header.append(char(8));  // bit depth
    header.append(char(6));  // RGBA
    // Compression, filter and interlace method, all 0.
    header.append(3, char(0));
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", packed);
    appendChunk(png, "IEND", {});
    return png;
}

FakeJson FakeQuickLinks::links(const QString& base) const {
    const std::string icons = (base + QLatin1String(kIconPrefix)).toStdString();
    return FakeJson::array({
        {{"url", "https://www.google.com"}, {"name", "Google"}},
        {{"url", "https://www.youtube.com"}, {"name", "YouTube"}},
        {{"url", "https://chatgpt.com"}, {"name", "ChatGPT"}},
        {{"url", "https://github.com"}, {"name", "GitHub"}},
        {{"url", "https://web.telegram.org"}, {"name", "Telegram"}},
        {{"url", "https://status.veskvpn.example"}, {"name", "Status"}, {"icon", icons + "status.png"}},
        {{"url", "https://veskvpn.example/help"}, {"name", "Help"}, {"icon", icons + "help.png"}},
        {{"url", "https://docs.veskvpn.example"}, {"name", "Docs"}, {"icon", icons + "docs.png"}},
        {{"url", "https://news.ycombinator.com"}, {"name", "Hacker News"}},
        {{"url", "https://en.m.wikipedia.org/wiki/Virtual_private_network"}, {"name", "Wiki mobile"}},
        {{"url", "https://duckduckgo.com"}, {"name", "DuckDuckGo"}},
    });
}

std::optional<FakeAnswer> FakeQuickLinks::answer(const FakeRequest& request) const {
    // Another method gets no answer even on the two paths handled below.
    if (request.method != u"GET") return std::nullopt;
    if (request.path == QLatin1String(kFaviconPath)) {
        const QUrlQuery query(request.query);
        const QString domain = query.queryItemValue(QStringLiteral("domain"), QUrl::FullyDecoded);
        if (domain.isEmpty() || query.queryItemValue(QStringLiteral("sz")) != u"64")
            return FakeAnswer::raw(400, "domain and sz=64 are required");
        // The lookup is exact, so the domain must be spelled and cased as in the set.
        if (missingFavicons.contains(domain)) return FakeAnswer::raw(404, "no icon");
        return FakeAnswer::raw(200, iconPng(domain, 64), "image/png");
    }
    if (request.path.startsWith(QLatin1String(kIconPrefix))) {
        QString name = request.path.mid(qsizetype(qstrlen(kIconPrefix)));
        if (!name.endsWith(u".png")) return FakeAnswer::raw(404, "not found");
        // Drops the four characters of ".png", so "status.png" is looked up and seeded as
        // "status".
        name.chop(4);
        if (!kServedIcons.contains(name)) return FakeAnswer::raw(404, "not found");
        return FakeAnswer::raw(200, iconPng(name, 96), "image/png");
    }
    return std::nullopt;
}
