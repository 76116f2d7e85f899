#pragma once

#include "core/wire_json.h"

#include <QList>
#include <QMetaType>
#include <QString>

// One operator notice: a title, an HTML body and its times (epoch seconds).
struct Notice {
    qint64 id = 0;
    QString title;
    // HTML as the service wrote it; only NoticeHtmlBody renders it.
    QString content;
    qint64 createdAt = 0;
    qint64 updatedAt = 0;

    // The numbers are read leniently (0 when absent or unreadable); a
    // "title", "content" or "img_url" present but not a text fails with
    // WireTypeError. "img_url" and "tags" are not kept.
    static Notice fromJson(const WireJson& object);

    bool operator==(const Notice&) const = default;
};

Q_DECLARE_METATYPE(Notice)
