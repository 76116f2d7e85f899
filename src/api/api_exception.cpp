#include "api/api_exception.h"

ApiException::ApiException(Fields fields) : m_fields(std::move(fields)), m_what(toString().toStdString()) {}

const WireJson* ApiException::causeBody() const {
    return std::get_if<WireJson>(&m_fields.cause);
}

const std::exception* ApiException::causeError() const {
    const auto* error = std::get_if<std::shared_ptr<const std::exception>>(&m_fields.cause);
    return error ? error->get() : nullptr;
}

QString ApiException::toString() const {
    QString text = QStringLiteral("ApiException(");
    text += m_fields.statusCode ? QString::number(*m_fields.statusCode) : QStringLiteral("null");
    text += QStringLiteral("): ") + m_fields.message;
    if (m_fields.details) text += QStringLiteral(" [") + *m_fields.details + u']';
    return text;
}
