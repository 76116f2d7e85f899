#include "fake_state_file.h"

#include "fake_service.h"

#include <QFile>
#include <QSaveFile>

FakeStateFile::FakeStateFile(FakeService& service, QString path, QObject* parent)
    : QObject(parent), m_service(service), m_path(std::move(path)) {
    connect(&m_service, &FakeService::requestReceived, this, [this] { save(); });
}

FakeJson FakeStateFile::memoryOf(FakeService& service) {
    return {{"accounts", service.accounts().memory()}, {"envelope", service.envelope().memory()}};
}

bool FakeStateFile::load() {
    QFile file(m_path);
    if (!file.exists()) return true;
    if (!file.open(QIODevice::ReadOnly)) return false;
    const FakeJson memory = FakeJson::parse(file.readAll().toStdString(), nullptr, false);
    if (!memory.is_object() || !memory.contains("accounts") || !memory.contains("envelope")) return false;
    // Both or neither: a session without its device would be ended at once.
    const FakeJson accountsBefore = m_service.accounts().memory();
    if (!m_service.accounts().remember(memory["accounts"])) return false;
    if (!m_service.envelope().remember(memory["envelope"])) {
        m_service.accounts().remember(accountsBefore);
        return false;
    }
    m_written = memoryOf(m_service);
    return true;
}

bool FakeStateFile::save() {
    FakeJson memory = memoryOf(m_service);
    if (memory == m_written) return true;
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QByteArray::fromStdString(memory.dump(2)));
    if (!file.commit()) return false;
    QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    m_written = std::move(memory);
    return true;
}

#include "moc_fake_state_file.cpp"
