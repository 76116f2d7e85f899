#pragma once

#include "core/app_translations.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

// The translation table the client starts with, read on a warm-up thread
// while the toolkit starts, and handed to App's translations at their first
// lookup of it (otherwise the splash's first text would read and parse it on
// the user-interface thread). Only the table of the locale it expects is
// read; App reads every other table itself, as it does this one when the
// read never began or failed (and then logs why).
class TranslationPrefetch {
public:
    using Reader = std::function<std::optional<TranslationTable>(const QString& tag)>;

    // Reads from the resources (AppTranslations::readTable).
    TranslationPrefetch();
    explicit TranslationPrefetch(Reader reader);

    // The locale the client starts in unless its settings chose another:
    // the one the system's language gives. Needs the application object.
    static QString startLocale();

    // Before `read`: the table to read.
    void expect(const QString& tag);
    // On the warm-up thread: reads the expected table, unless it was taken
    // already.
    void read();
    // The table read for `tag`, once. Waits while it is being read; nullopt
    // for another tag, before the read began (which then never begins) and
    // after a failed read.
    std::optional<TranslationTable> take(QStringView tag);

private:
    enum class State { waiting, reading, done };

    Reader m_reader;
    std::mutex m_mutex;
    std::condition_variable m_read;
    State m_state = State::waiting;
    QString m_tag;
    std::optional<TranslationTable> m_table;
};
