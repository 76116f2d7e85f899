#include "fake_state_file.h"

#include "fake_service.h"

#include <QFile>
#include <QSaveFile>

#include <functional>
#include <vector>

namespace {
// One section of the service's memory: its name in the file, and how the section
// writes and takes it up.
struct Section {
    const char* name;
    std::function<FakeJson()> memory;
    std::function<bool(const FakeJson&)> remember;
};

std::vector<Section> sectionsOf(FakeService& service) {
    return {
        {"accounts", [&service] { return service.accounts().memory(); },
         [&service](const FakeJson& memory) { return service.accounts().remember(memory); }},
        {"envelope", [&service] { return service.envelope().memory(); },
         [&service](const FakeJson& memory) { return service.envelope().remember(memory); }},
        {"shop", [&service] { return service.shop().memory(); },
         [&service](const FakeJson& memory) { return service.shop().remember(memory); }},
        {"giftcards", [&service] { return service.giftcards().memory(); },
         [&service](const FakeJson& memory) { return service.giftcards().remember(memory); }},
        {"tickets", [&service] { return service.ticketDesk().memory(); },
         [&service](const FakeJson& memory) { return service.ticketDesk().remember(memory); }},
        {"invites", [&service] { return service.invites().memory(); },
         [&service](const FakeJson& memory) { return service.invites().remember(memory); }},
        {"invite_binding", [&service] { return service.inviteBinding().memory(); },
         [&service](const FakeJson& memory) { return service.inviteBinding().remember(memory); }},
        {"activities", [&service] { return service.activities().memory(); },
         [&service](const FakeJson& memory) { return service.activities().remember(memory); }},
        {"notices", [&service] { return service.noticeBoard().memory(); },
         [&service](const FakeJson& memory) { return service.noticeBoard().remember(memory); }},
        {"events", [&service] { return service.events().memory(); },
         [&service](const FakeJson& memory) { return service.events().remember(memory); }},
    };
}

// The accounts and the devices are the memory; the other sections came later
// and a file written before them has none.
bool isRequired(const Section& section) {
    return QByteArrayView(section.name) == "accounts" || QByteArrayView(section.name) == "envelope";
}

// The memory with every object's members in name order, so that the same
// state compares equal whatever order the service holds it in.
nlohmann::json sorted(const FakeJson& memory) {
    return nlohmann::json::parse(memory.dump());
}
}  // namespace

FakeStateFile::FakeStateFile(FakeService& service, QString path, QObject* parent)
    : QObject(parent), m_service(service), m_path(std::move(path)) {
    connect(&m_service, &FakeService::requestReceived, this, [this] { save(); });
}

FakeJson FakeStateFile::memoryOf(FakeService& service) {
    FakeJson memory = FakeJson::object();
    for (const Section& section : sectionsOf(service)) memory[section.name] = section.memory();
    return memory;
}

bool FakeStateFile::load() {
    QFile file(m_path);
    if (!file.exists()) return true;
    if (!file.open(QIODevice::ReadOnly)) return false;
    const FakeJson memory = FakeJson::parse(file.readAll().toStdString(), nullptr, false);
    if (!memory.is_object()) return false;
    const std::vector<Section> sections = sectionsOf(m_service);
    for (const Section& section : sections)
        if (isRequired(section) && !memory.contains(section.name)) return false;
    // All or nothing: a session without its device would be ended at once,
    // an order without its account's plan would contradict it.
    const FakeJson before = memoryOf(m_service);
    for (const Section& section : sections) {
        if (!memory.contains(section.name)) continue;
        if (section.remember(memory[section.name])) continue;
        for (const Section& undo : sections) undo.remember(before[undo.name]);
        return false;
    }
    m_written = sorted(memoryOf(m_service));
    return true;
}

bool FakeStateFile::save() {
    const FakeJson memory = memoryOf(m_service);
    nlohmann::json comparable = sorted(memory);
    if (comparable == m_written) return true;
    // Written whole or not at all: the new text replaces the file only once
    // it is complete.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QByteArray::fromStdString(memory.dump(2)));
    if (!file.commit()) return false;
    QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    m_written = std::move(comparable);
    return true;
}

#include "moc_fake_state_file.cpp"
