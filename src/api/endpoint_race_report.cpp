/*
 * Turns the result of an endpoint race into a JSON object and into one line of text. Both read the
 * maps through entries(), so the text lists domains and outcomes in the order they were first set.
 */
#include "api/endpoint_race_report.h"

#include <QStringList>

WireJson EndpointRaceReport::toJson() const {
    WireJson sources = WireJson::object();
    for (const auto& [host, source] : dnsSource.entries()) sources[host.toStdString()] = source;
    WireJson counts = WireJson::object();
    for (const auto& [host, count] : dnsCount.entries()) counts[host.toStdString()] = count;
    WireJson outcomeCounts = WireJson::object();
    for (const auto& [outcome, count] : outcomes.entries()) outcomeCounts[outcome.toStdString()] = count;

    WireJson json = WireJson::object();
    json["dns_source"] = std::move(sources);
    json["dns_count"] = std::move(counts);
    json["candidates"] = candidates;
    json["outcomes"] = std::move(outcomeCounts);
    // A race without a winner writes null, so the key is present either way.
    json["winner"] = winner ? WireJson(*winner) : WireJson(nullptr);
    json["hello_verified"] = helloVerified;
    return json;
}

QString EndpointRaceReport::summary() const {
    QStringList domains;
    // Source and count sit in two maps; a domain with a source but no count shows 0 instead of
    // being left out.
    for (const auto& [host, source] : dnsSource.entries())
        domains.append(host + u'=' + source + u'(' + QString::number(dnsCount.value(host).value_or(0)) + u')');
    QStringList outcomeTexts;
    for (const auto& [outcome, count] : outcomes.entries())
        outcomeTexts.append(outcome + u':' + QString::number(count));
    return "dns[" + domains.join(u',') + "] candidates=" + QString::number(candidates) + " outcomes[" +
           outcomeTexts.join(u' ') + "] winner=" + winner.value_or(QStringLiteral("none"));
}
