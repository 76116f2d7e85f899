/*
 * Reads one translation table ahead of its use and gives it away at most once, with one mutex
 * guarding the state, the tag and the table. A tag is expected first; a read then moves the state
 * from waiting through reading to done, and a take for that tag collects the table, waits for a
 * read in progress or calls off one that has not begun.
 */
#include "translation_prefetch.h"

#include "core/app_settings_controller.h"

TranslationPrefetch::TranslationPrefetch()
    : TranslationPrefetch(
          [](const QString& tag) { return AppTranslations::readTable(AppTranslations::resourcePath(tag)); }) {}

TranslationPrefetch::TranslationPrefetch(Reader reader) : m_reader(std::move(reader)) {}

QString TranslationPrefetch::startLocale() {
    return AppSettingsController::resolveLocale(LocaleMode::system);
}

void TranslationPrefetch::expect(const QString& tag) {
    const std::lock_guard lock(m_mutex);
    if (m_state == State::waiting) m_tag = tag;
}

void TranslationPrefetch::read() {
    QString tag;
    {
        const std::lock_guard lock(m_mutex);
        if (m_state != State::waiting || m_tag.isEmpty()) return;
        m_state = State::reading;
        tag = m_tag;
    }
    // Runs outside the lock, so callers of expect and take are not held at the mutex meanwhile;
    // the reading state already turns a second read away.
    std::optional<TranslationTable> table = m_reader(tag);
    {
        const std::lock_guard lock(m_mutex);
        m_table = std::move(table);
        m_state = State::done;
    }
    m_read.notify_all();
}

std::optional<TranslationTable> TranslationPrefetch::take(QStringView tag) {
    std::unique_lock lock(m_mutex);
    if (m_tag.isEmpty() || tag != m_tag) return std::nullopt;
    // Not begun: the caller reads it now, and the warm-up no longer does.
    if (m_state == State::waiting) {
        m_state = State::done;
        return std::nullopt;
    }
    m_read.wait(lock, [this] { return m_state == State::done; });
    std::optional<TranslationTable> table = std::move(m_table);
    // A moved-from optional still counts as holding a value, so without the reset a second take
    // would return a hollow table instead of nullopt.
    m_table.reset();
    return table;
}
