#include "fake_service.h"

#include <QHttpServer>
#include <QHttpServerResponse>

FakeService::FakeService(QObject* parent) : QObject(parent), m_server(std::make_unique<QHttpServer>()) {
    m_server->route("/api/v1/app/ping", [] { return QHttpServerResponse("application/json", "{}"); });
}

FakeService::~FakeService() = default;

quint16 FakeService::listen(quint16 port) {
    m_port = m_server->listen(QHostAddress::LocalHost, port);
    return m_port;
}
