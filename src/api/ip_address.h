#pragma once

// Text forms of IP addresses: one canonical text per IPv6 address, so that
// two written forms of the same address compare equal as keys, and the
// IPv4 literal and public-address tests.

#include <QString>

#include <optional>

// An IPv6 address: eight 16-bit groups, the most significant first.
using Ipv6Value = unsigned __int128;

// A text without ":" unchanged; otherwise the canonical compressed form of
// the IPv6 address, or the text unchanged when it does not parse.
QString canonicalIp(const QString& text);
// Eight groups of 1–4 hex digits, at most one "::", optionally in square
// brackets; none otherwise.
std::optional<Ipv6Value> parseIpv6(const QString& text);
// Eight groups of four lower-case hex digits joined by ":".
QString formatIpv6Groups(Ipv6Value value);
// Leading zeros dropped, the first longest run of two or more zero groups as "::".
QString compressIpv6(const QString& text);
// Exactly four "."-separated decimal integers 0–255.
bool isIpv4Literal(const QString& text);
// An IPv4 literal outside the private, shared, loopback, link-local,
// benchmark, "this network" and multicast-and-above ranges.
bool isPublicIpv4(const QString& text);
