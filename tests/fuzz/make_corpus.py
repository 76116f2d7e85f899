#!/usr/bin/env python3
"""Writes the seed corpus and the dictionaries of the fuzz targets.

The seeds are the fixtures the unit tests and the fake service use (answers,
datagrams, files, tool outputs), in each target's input form. Targets that
split their input with libFuzzer's FuzzedDataProvider get it in that
provider's layout (see Provider). Run it again after changing a target's
input form; regression inputs of crashes live beside the seeds (named
crash-*) and are left alone.

    python3 tests/fuzz/make_corpus.py
"""

import json
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")
DICT = os.path.join(HERE, "dict")


class Provider:
    """Lays bytes out as FuzzedDataProvider reads them: strings from the
    front (a backslash doubled, a backslash and another byte ending one),
    numbers from the back (most significant byte first in reading order),
    and the remaining bytes in between."""

    def __init__(self):
        self.front = bytearray()
        self.back = bytearray()
        self.rest = b""

    def string(self, text):
        data = text.encode() if isinstance(text, str) else text
        self.front += data.replace(b"\\", b"\\\\") + b"\\n"
        return self

    def integer(self, value, low, high):
        span = high - low
        count = 0
        while count < 8 and (span >> (8 * count)) > 0:
            count += 1
        offset = value - low
        for index in reversed(range(count)):
            self.back.append((offset >> (8 * index)) & 0xFF)
        return self

    def flag(self, value):
        return self.integer(1 if value else 0, 0, 255)

    def pick(self, index, count):
        return self.integer(index, 0, count - 1)

    def int64(self, value):
        return self.integer(value, -(1 << 63), (1 << 63) - 1)

    def uint64(self, value):
        return self.integer(value, 0, (1 << 64) - 1)

    def remaining(self, text):
        self.rest = text.encode() if isinstance(text, str) else text
        return self

    def bytes(self):
        return bytes(self.front) + self.rest + bytes(reversed(self.back))


def compact(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode()


def ok(data):
    return compact({"code": 0, "message": "ok", "data": data})


def write(target, seeds):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(folder):
        if name.startswith("seed-"):
            os.remove(os.path.join(folder, name))
    for name, data in seeds.items():
        with open(os.path.join(folder, "seed-" + name), "wb") as file:
            file.write(data.bytes() if isinstance(data, Provider) else data)


def write_words(target, words):
    os.makedirs(DICT, exist_ok=True)
    with open(os.path.join(DICT, target + ".dict"), "w") as file:
        file.write("\n".join('"%s"' % escaped(word) for word in words) + "\n")


def escaped(word):
    """A dictionary entry's text: a backslash, a quote and bytes outside
    printable ASCII written as escapes."""
    out = ""
    for byte in word.encode():
        char = chr(byte)
        out += char if 32 <= byte < 127 and char not in '\\"' else "\\x%02X" % byte
    return out


def write_dict(target, words):
    """JSON's own tokens, a few numbers and escapes that readers trip over,
    and the target's member names as JSON texts."""
    tokens = ["{", "}", "[", "]", ":", ",", '"', "true", "false", "null", "-1", "1e400", "0.5",
              "9223372036854775808", "\\u00e9", "\\ud800"]
    write_words(target, tokens + ['"%s"' % word for word in words])


# --- plain DNS replies (the parser's table of cases) -------------------------

def dns_header(questions, answers, ident=0x1234):
    return struct.pack(">HHHHHH", ident, 0x8180, questions, answers, 0, 0)


QUESTION = b"\x05relay\x07example\x00\x00\x01\x00\x01"
POINTER = b"\xc0\x0c"


def dns_record(kind, data):
    return struct.pack(">HHIH", kind, 1, 300, len(data)) + data


def dns_seeds():
    a = dns_record(1, bytes([203, 0, 113, 7]))
    return {
        "one-record": dns_header(1, 1) + QUESTION + POINTER + a,
        "two-records": dns_header(1, 2) + QUESTION + POINTER + a + POINTER + dns_record(1, bytes([198, 51, 100, 9])),
        "cname-then-a": dns_header(1, 2) + QUESTION + POINTER + dns_record(5, b"\x04edge\xc0\x0c") +
        b"\x04edge\xc0\x0c" + dns_record(1, bytes([203, 0, 113, 8])),
        "sixteen-data-bytes": dns_header(1, 2) + QUESTION + POINTER + dns_record(1, b"\x01" * 16) + POINTER +
        dns_record(1, bytes([203, 0, 113, 9])),
        "aaaa": dns_header(1, 1) + QUESTION + POINTER + dns_record(28, b"\x20" * 16),
        "truncated-record": dns_header(1, 2) + QUESTION + POINTER + a + POINTER + b"\x00\x01\x00\x01\x00\x00",
        "label-past-end": dns_header(1, 1) + b"\x3cab",
        "more-answers-counted": dns_header(1, 9) + QUESTION + POINTER + a,
    }


# --- NTP replies (the clock check's table of cases) --------------------------

SECOND = 1 << 32
T1 = 1000 * SECOND
T4 = 1000 * SECOND + SECOND // 5
T2 = 1061 * SECOND + SECOND // 2
T3 = 1061 * SECOND + SECOND // 10 * 6


def ntp_packet(leap, mode, stratum, originate, received, transmitted):
    head = bytes([(leap << 6) | (4 << 3) | mode, stratum]) + bytes(22)
    return head + struct.pack(">QQQ", originate, received, transmitted)


def ntp_seeds():
    arrival = struct.pack(">Q", T4)
    return {
        "valid": ntp_packet(0, 4, 2, T1, T2, T3) + arrival,
        "local-clock-ahead": ntp_packet(0, 4, 2, T1, T1 - 5 * SECOND, T4 - 5 * SECOND) + arrival,
        "leap-second-stratum-15": ntp_packet(1, 4, 15, T1, T2, T3) + arrival,
        "client-mode": ntp_packet(0, 3, 2, T1, T2, T3) + arrival,
        "kiss-of-death": ntp_packet(0, 4, 0, T1, T2, T3) + arrival,
        "unsynchronised": ntp_packet(3, 4, 2, T1, T2, T3) + arrival,
        "zero-transmit": ntp_packet(0, 4, 2, T1, T2, 0) + arrival,
        "short": ntp_packet(0, 4, 2, T1, T2, T3)[:47],
    }


# --- DNS-over-HTTPS answers (the fake service's resolver answers) ------------

def doh(records):
    answers = []
    for data, ttl, kind in records:
        entry = {"name": "relay.example.", "type": kind}
        if ttl is not None:
            entry["TTL"] = ttl
        entry["data"] = data
        answers.append(entry)
    return compact({"Status": 0, "Answer": answers})


def doh_seeds():
    return {
        "public": doh([("203.0.113.7", None, 1)]),
        "private-only": doh([("10.0.0.1", None, 1), ("192.168.1.1", None, 1)]),
        "ttls": doh([("203.0.113.7", 30, 1), ("198.51.100.4", 7200, 1), ("203.0.113.7", 60, 5)]),
        "empty": doh([]),
        "no-answer": compact({"Status": 3}),
        "not-json": b"busy",
    }


# --- handshake answers (plain-http flag byte, then the body) -----------------

HANDSHAKE = {"session_id": "sid-1", "server_pub_b64": "q83vEjRWeJCrze8SNFZ4kKvN7xI0VniQq83vEjRWeJA=",
             "kid": "k1", "expires_at": 1767225600}


def handshake_seeds():
    signed = dict(HANDSHAKE, sig_kid="sig_s1", sig="A" * 86 + "==")
    return {
        "tls-unsigned": b"\x00" + compact(HANDSHAKE),
        "plain-unsigned": b"\x01" + compact(HANDSHAKE),
        "plain-badly-signed": b"\x01" + compact(signed),
        "incomplete": b"\x00" + compact({"session_id": "sid-1", "server_pub_b64": "x"}),
        "empty": b"\x01",
    }


# --- envelope answers: the plaintext the service side seals ------------------

def envelope_seeds():
    def sealed(path, query, plaintext, sid=0, ts=1741356309):
        return (Provider().flag(False).string(path).string(query).pick(sid, 3).int64(ts).uint64(7)
                .remaining(plaintext))
    as_sent = compact({"sid": "sid-1", "n": "AAAAAAAAAAAAAAAA", "c": "e30=", "t": "AAAAAAAAAAAAAAAAAAAAAA==",
                       "ts": 1741356309})
    return {
        "user-info": sealed("user/info", "", ok({"email": "ida@veskvpn.example", "balance": 1250})),
        "archived-session": sealed("config/site", "lang=en", compact({"data": {}}), sid=2),
        "not-an-object": sealed("hello", "", b"[1,2]"),
        "as-sent": Provider().flag(True).string("hello").string("").remaining(as_sent),
    }


# --- rescue documents: the producer's members --------------------------------

def rescue_seeds():
    endpoints = {"relay_domain": "relay.veskvpn.example", "relay_ips": ["203.0.113.7", "198.51.100.4"],
                 "cf": "cf.veskvpn.example", "cft": "cft.veskvpn.example"}
    doh_list = ["https://dns.example/dns-query"]

    def made(flaw, members, with_doh, doh_value=None):
        provider = Provider().flag(False).pick(flaw, 6).flag(with_doh).uint64(11).string(compact(members))
        return provider.remaining(compact(doh_value) if with_doh else b"")
    return {
        "full": made(0, endpoints, True, doh_list),
        "without-doh": made(0, {"cf": "cf.veskvpn.example"}, False),
        "reordered": made(3, endpoints, True, doh_list),
        "white-space": made(5, endpoints, False),
        "malformed-ips": made(0, {"relay_ips": "203.0.113.7"}, True, [1]),
        "as-sent": Provider().flag(True).remaining(b"  AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==\n"),
    }


# --- remote configuration answers (the fake service's canned data) -----------

SITE = {"is_email_verify": 1, "is_invite_force": 0, "is_anonymous_register": 1, "currency": "CNY",
        "currency_symbol": "¥", "website_url": "https://veskvpn.example", "plan_change_enable": 1,
        "withdraw_limit_yuan": "100", "withdraw_methods": ["alipay", {"value": "usdt", "label": "USDT (TRC20)"}],
        "client_ip_region": "DE", "app_default_region": "global",
        "email_whitelist_suffix": ["gmail.com", "outlook.com"], "urgent_notice": {"title": "", "content": ""}}

BUNDLE_ITEMS = {"app.feature.enable_cdn_optimize": True, "app.feature.enable_auto_select": 1,
                "app.feature.enable_node_export": "true", "app.brand.privacy_url": "https://veskvpn.example/privacy",
                "app.brand.website_urls": {"cn": "https://cn.veskvpn.example", "global": "https://veskvpn.example"},
                "app.connection.speedtest_url": "https://speed.veskvpn.example/25mb.bin",
                "app.rule_sets": [{"tag": "geosite-cn", "url": "https://cdn.example/geosite-cn.srs",
                                   "sha256": "AB" * 32}]}

CORE = {"log": {"level": "warn", "timestamp": True},
        "dns": {"servers": [{"tag": "dns-remote", "type": "udp", "server": "1.1.1.1", "detour": "proxy"}],
                "final": "dns-remote"},
        "outbounds": [{"type": "direct", "tag": "direct"}, {"type": "block", "tag": "block"}],
        "route": {"rule_set": [{"tag": "geosite-cn", "type": "local", "format": "binary",
                                "path": "geosite-cn.srs"}], "rules": [{"action": "sniff"}]}}


def site_seeds():
    return {
        "fake-service": ok(SITE),
        "limit-fraction": ok({"withdraw_limit_yuan": " 7.125 "}),
        "limit-huge": ok({"withdraw_limit_yuan": 1e12}),
        "no-data": compact({"code": 0}),
    }


def bundle_seeds():
    return {
        "fake-service": ok({"items": BUNDLE_ITEMS, "version": 42}),
        "items-not-object": ok({"items": [1]}),
        "cached-style": ok({"items": {"app.brand.tos_url": "https://old.example/terms"}}),
    }


def core_config_seeds():
    return {
        "fake-service": ok({"configs": {"global": {"dual": CORE, "v4": compact(CORE).decode()},
                                        "cn": {"dual": CORE}}, "updated_at": 1741350000}),
        "mixed": ok({"configs": {"cn": {"dual": {"log": {}}}, "global": "x"}}),
        "texts-and-objects": ok({"configs": {"global": {"v4": "{\"dns\": 1}", "v6": "", "dual": 7,
                                                        "extra": {"b": 1, "a": 2}}, "cn": {}, "x": []}}),
        "configs-as-text": ok({"configs": "{}"}),
        "data-is-list": compact({"data": []}),
    }


def rule_set_seeds():
    content = "c2luZy1ib3ggcnVsZSBzZXQ="

    def sync(tag, attempt, download, manifest):
        return Provider().string(tag).string(attempt).string(download).remaining(manifest)
    manifest = ok([{"tag": "geosite-cn", "url": "https://cdn.example/geosite-cn.srs",
                    "sha256": "5a" * 32, "size": 17, "updated_at": 1741350000}])
    return {
        "one-set": sync("geosite-cn", compact({"ts": 1741356309000, "ok": False}),
                        ok({"tag": "geosite-cn", "content": content}), manifest),
        "attempt-as-text": sync("geoip-cn", compact({"ts": "1741356309000", "ok": False}), ok({"content": ""}),
                                ok([])),
        "unsafe-tag": sync("../x", b"[1741356309000, false]", b"not json",
                           ok([{"tag": "../x", "url": "https://cdn.example/x.srs", "sha256": "00" * 32}])),
    }


# --- the endpoint override file the fake service writes ----------------------

OVERRIDE = {
    "edge_hosts": ["127.0.0.1", "localhost"], "relay_domain": "localhost", "relay_ips": ["127.0.0.1"],
    "https_ports": [35739], "http_ports": [37659], "doh_urls": ["https://127.0.0.1:35739/dns-query"],
    "dns_servers": ["127.0.0.1"], "dns_port": 39342, "time_servers": ["127.0.0.1"], "time_port": 54222,
    "rescue_urls": ["http://127.0.0.1:37659/rescue/config.txt", "http://localhost:37659/rescue/config.txt",
                    "https://127.0.0.1:35739/rescue/config.txt"],
    "handshake_signing_keys": {"sig_s1": "/FXh4yameOZtlbvoM81vs74ApaMw8sV6IXQr0RGlJYc="},
    "rescue_public_key": "OBlPF1J41lFO14aaaDYzPDHEJ/5qT/qYHdW5oWTvQE8=",
    "rescue_key": "CBsS+SLoaF1Rl+mp/mrdFyTUVxmbSrbyrd1PLWBWsqw=",
    "ip_echo_urls": ["https://127.0.0.1:35739/ip", "https://localhost:35739/ip"],
    "speed_test_url": "http://127.0.0.1:37659/speedtest",
    "favicon_service_url": "http://127.0.0.1:37659/favicon?domain=", "stack_probe_v4": ["127.0.0.1"],
    "stack_probe_v6": ["::1"], "stack_probe_port": 37659, "extra_ca_certificates": []}

CA = ("-----BEGIN CERTIFICATE-----\nMIIBfDCCASKgAwIBAgIQLbNvq6d7o7O/BImgDDdnkDAKBggqhkjOPQQDAjAeMRww\n"
      "GgYDVQQDDBNmYWtlc2VydmljZSB0ZXN0IENBMB4XDTI2MTIxNjE0MTAwNloXDTI2\n"
      "MTIxNzE1MTAwNlowHjEcMBoGA1UEAwwTZmFrZXNlcnZpY2UgdGVzdCBDQTBZMBMG\n"
      "ByqGSM49AgEGCCqGSM49AwEHA0IABAC4d9eHtL8WvuOv7CNEzMUbU1PIP7XeCbj3\n"
      "0mQi+FoCzkbh7GnMpe4jLbdr6fw6SWGImmUAlCgJxHi9ArjoRYqjQjBAMA8GA1Ud\n"
      "EwEB/wQFMAMBAf8wDgYDVR0PAQH/BAQDAgEGMB0GA1UdDgQWBBSoRHVinT02Gmie\n"
      "bZ5uyA5DK+fESTAKBggqhkjOPQQDAgNIADBFAiBj5nmt72eNFxJdhsxK0ci1M731\n"
      "8MPNRVuUpt18EfgNtwIhAN/aiZqMF7IjaVq2VAZv3PZLpOgSvVbunihofkwzYg1f\n-----END CERTIFICATE-----\n")


def override_seeds():
    ipv6 = dict(OVERRIDE, edge_hosts=["[::1]", "localhost"], stack_probe_v6=["::1", "2001:db8::1"])
    return {
        "fake-service": json.dumps(OVERRIDE, indent=2).encode(),
        "with-ca": compact(dict(OVERRIDE, extra_ca_certificates=[CA])),
        "ipv6": compact(ipv6),
        "port-zero": compact(dict(OVERRIDE, dns_port=0)),
    }


# --- stored files -------------------------------------------------------------

def local_storage_seeds():
    stored = compact({"theme_mode": "dark", "onboarding_done": True, "vpn.local_port": 7890,
                      "vpn.per_app.apps": ["com.example.app"], "site_config_cache": {"currency": "CNY"},
                      "ratio": 4.9, "answer": "42"})

    def files(data, backup, picks):
        provider = Provider().flag(data is not None).flag(backup is not None)
        if data is not None:
            provider.string(data)
        if backup is not None:
            provider.string(backup)
        for pick in picks:
            provider.pick(pick, 6)
        return provider.string("extra")
    return {
        "data-file": files(stored, None, [0, 5, 1, 3, 4, 5, 2]),
        "damaged-data-good-backup": files(stored[:-5], stored, [0, 3, 1, 4, 5, 2, 0]),
        "both-damaged": files(b"{\"a\":", b"\xff\xfe", []),
        "backup-only": files(None, stored, [1, 1, 1, 1, 1, 1, 1]),
    }


def secure_store_seeds():
    entries = compact({"rs1.migrated": True, "rs1.migr_attempts": 1,
                       "rs1." + "A" * 43: "rs1:" + "eHh4" * 10, "USER_EMAIL": "ida@veskvpn.example"})

    def store(fresh, key_file, legacy, secret, preferences):
        provider = Provider().flag(fresh).flag(key_file is not None)
        if key_file is not None:
            provider.string(key_file)
        return provider.string(legacy).string(secret).remaining(preferences)
    return {
        "fresh-install": store(True, None, "", "token-1", b"{}"),
        "legacy-import": store(False, None, "legacy-token", "token-2", compact({"rs1.migr_attempts": 1})),
        "abandoned-import": store(False, None, "legacy", "t", compact({"rs1.migr_attempts": 2})),
        "short-key-file": store(False, b"\x0b" * 63, "", "t", entries),
        "entries": store(False, None, "", "secret", entries),
    }


# --- IP address texts (the text-form cases) -----------------------------------

def ip_seeds():
    texts = ["203.0.113.7", "172.16.0.1", "100.64.0.1", "198.19.0.1", "224.0.0.1", "2001:DB8:0:0:1:0:0:1",
             "2001:db8::1", "::ffff:192.0.2.1", "fe80::1%en0", "1:2:3:4:5:6:7:8", "::", "1::2::3", "256.1.1.1"]
    return {"text-%d" % index: text.encode() for index, text in enumerate(texts)}


# --- nodes and the account's answers (the fake service's canned data) ---------

SEALED = {"v": 1, "e": "k1", "c": "bm9uY2VjaXBoZXJ0ZXh0dGFn"}


def node_seeds():
    node = {"id": 101, "name": "香港 01 | 家宽", "rate": "1", "country": "HK", "tags": ["netflix", "chatgpt"],
            "is_online": 1, "last_check_at": 1741350000, "ingress_v4": True, "ingress_v6": True, "ipv4": True,
            "ipv6": False, "cdn_provider": "cloudflare", "sealed": SEALED}
    lenient = {"id": "12", "rate": 1.5, "country": "jp"}
    odd = {"id": "x1", "name": None, "tags": "a,b", "sealed": "abc", "ingress_v4": "maybe", "ingress_v6": "YES"}
    return {
        "fake-service": ok({"nodes": [node, lenient], "meta": {"stack_fallback": False}}),
        "lenient-members": ok({"nodes": [odd, {"id": 7, "name": "美国-日本", "country": "XX"}],
                               "meta": {"stack_fallback": 1}}),
        "fallback": ok({"nodes": [], "meta": {"stack_fallback": True}}),
        "name-of-another-type": ok({"nodes": [{"id": 1, "name": 5}]}),
        "nodes-missing": ok({"meta": {}}),
    }


USER = {"email": "ida@veskvpn.example", "uuid": "8a3c5e7f-1b2d-4c6e-9f0a-1b2c3d4e5f60", "balance": 1250,
        "commission_balance": 300, "created_at": 1706745600, "last_login_at": 1741350309,
        "expired_at": 1767225600, "plan_id": 3, "remind_expire": 1, "remind_traffic": 1, "auto_renewal": 0,
        "device_limit": 3, "is_promoter": 0, "promoter_plan_id": None, "discount": 0, "plan_benefit_discount": 0,
        "plan_benefit_commission_rate": 0, "is_anonymous": 0, "invite_build_enabled": False,
        "totp_enabled": True, "avatar_url": "https://www.gravatar.com/avatar/placeholder"}

GIB = 1 << 30
SUBSCRIPTION = {"plan_id": 3, "expired_at": 1767225600, "u": 3 * GIB + 123456789, "d": 41 * GIB + 987654321,
                "transfer_enable": 100 * GIB,
                "plan": {"id": 3, "name": "Pro 100 GB", "transfer_enable": 100, "month_price": 1800,
                         "quarter_price": 4800, "year_price": 16800, "reset_price": 1500, "renew": 1},
                "reset_day": 12, "reset_period": 1, "allow_new_period": 0, "renew_order_event_id": 0,
                "nodes_version": "nv-1", "token": "sub-token", "email": "ida@veskvpn.example",
                "uuid": "8a3c5e7f", "subscribe_url": "https://veskvpn.example/sub/abc"}


def user_data_seeds():
    def answers(stat, subscribe, info):
        return Provider().string(stat).string(subscribe).remaining(info)
    return {
        "fake-service": answers(ok([5, 7, 9]), ok(SUBSCRIPTION), ok(USER)),
        "lenient": answers(ok(["12", 8.9, None]), ok({"plan_id": None, "expired_at": None, "u": "0", "d": 0.5}),
                           ok({"is_anonymous": "1", "totp_enabled": "1", "invite_build_enabled": 1})),
        "wrong-types": answers(ok({"today": 1}), ok({"nodes_version": 3}), ok({"email": 5})),
        "no-data": answers(b"", b"[]", b"\"Invalid\""),
        "huge-traffic": answers(ok([1, 2, 3]),
                                ok({"u": 9e18, "d": 9000000000000000000, "transfer_enable": 5}), ok({})),
    }


def sign_in_seeds():
    signed_in = {"token": "sub_5f1e2d3c4b5a", "auth_data": "Bearer abc.def", "is_admin": 0, "user_id": 42}
    device = {"device_id": "d-1", "device_name": "studio-desk", "platform": "macos", "app_version": "1.4.2",
              "os_version": "macOS 14.4.1", "country": "DE", "last_seen_at": 1741350000,
              "last_ip": "198.51.100.23"}
    limit = {"error_code": "APP_DEVICE_LIMIT_REACHED", "message": "device limit reached",
             "data": {"limit": 2, "management_token": "mgmt-1", "expires_in": 300, "devices": [device]}}
    statuses = [200, 201, 400, 401, 403, 409, 422, 429, 500, 503]

    def answer(request, status, body):
        return Provider().pick(request, 6).pick(statuses.index(status), len(statuses)).remaining(body)
    return {
        "login": answer(0, 200, ok(signed_in)),
        "login-user-id-text": answer(1, 200, ok(dict(signed_in, user_id="42"))),
        "quick-registration": answer(3, 200, ok(dict(signed_in, email="q@veskvpn.example", password="pw1"))),
        "email-code": answer(4, 200, ok(True)),
        "email-code-not-true": answer(5, 200, ok("true")),
        "migrate": answer(0, 409, compact({"error_code": "APP_MIGRATE_REQUIRED", "message": "migrate"})),
        "totp": answer(1, 403, compact({"error_code": "APP_TOTP_REQUIRED", "message": "code"})),
        "device-limit": answer(0, 403, compact(limit)),
        "device-limit-to-registration": answer(2, 403, compact(limit)),
        "device-limit-without-data": answer(0, 403, compact({"error_code": "APP_DEVICE_LIMIT_REACHED"})),
        "invalid-answer": answer(0, 200, compact({"data": 1, "token": "secret"})),
    }


# --- the helper's frames and the tool's output -------------------------------

PLAN = {"id": 3, "name": "Pro 100 GB", "sort": 1, "transfer_enable": 100, "device_limit": 5, "renew": 1,
        "content": json.dumps({"tagline": "Our most popular plan", "highlight": True,
                               "features": [{"icon": "speed", "text": "All premium nodes", "highlight": True},
                                            "Streaming unlocked"], "footnote": "Resets monthly"}),
        "month_price": 1800, "quarter_price": 4800, "half_year_price": None, "year_price": 16800,
        "two_year_price": None, "three_year_price": None, "onetime_price": None, "reset_price": 1500,
        "plan_type": 0, "promoter_discount": None, "promoter_commission_rate": None,
        "invite_build_enabled": False, "group_id": 1, "speed_limit": None, "show": 1,
        "reset_traffic_method": 0, "capacity_limit": None}
LIFETIME = {"id": 7, "name": "Lifetime 50 GB", "sort": 5, "content": "Pay once; 50 GB every month\n- 3 devices",
            "month_price": 0, "onetime_price": 29900, "reset_price": 900, "plan_type": 0}
PARTNER = {"id": 11, "name": "Partner Plus", "sort": 10, "content": "{not json", "month_price": 2500,
           "year_price": 24000, "plan_type": 1, "promoter_discount": 20, "promoter_commission_rate": 30,
           "invite_build_enabled": True}
COUPON = {"code": "WELCOME20", "name": "Welcome 20% off", "type": 2, "value": 20, "limit_plan_ids": [3, 4],
          "limit_period": ["year_price"], "started_at": 1741300000, "ended_at": 1741500000, "state": "available"}
GIFTCARD = {"code": "GC-BAL-5000", "name": "Balance", "type": 1, "value": 5000, "plan_id": None,
            "started_at": None, "ended_at": None, "state": "pending"}
ORDER = {"trade_no": "2025030714050912345", "plan_id": 3, "period": "year_price", "total_amount": 16800,
         "discount_amount": 1680, "balance_amount": 0, "surplus_amount": None, "status": 0, "paid_at": None,
         "created_at": 1741350309, "updated_at": 1741350309, "plan": {"id": 3, "name": "Pro 100 GB"},
         "payment_name": None, "payment_type": None, "type": 1, "expires_at": 1741352109,
         "pending_timeout_minutes": 30, "bounus": 500, "get_amount": None}


def shop_seeds():
    def answers(orders, wallet, plans):
        return Provider().string(orders).string(wallet).remaining(plans)
    return {
        "fake-service": answers(compact({"data": [ORDER], "total": 1}),
                                ok({"coupons": [COUPON, dict(COUPON, code="OLD", state="expired", ended_at=None)],
                                    "giftcards": [GIFTCARD, dict(GIFTCARD, type=9)]}),
                                ok([PLAN, LIFETIME, PARTNER])),
        "lenient": answers(compact({"data": [dict(ORDER, period="deposit", bonus=0), {"period": "reset_price"}],
                                    "total": "2"}),
                           ok({"coupons": [{"code": 7, "type": "2", "value": "15", "limit_plan_ids": "3"}],
                               "giftcards": {"code": "x"}}),
                           ok([{"id": "4", "sort": "2", "plan_type": "1", "onetime_price": "9900"}])),
        "wrong-types": answers(compact({"data": [{"trade_no": 5}, 3]}),
                               ok({"coupons": [COUPON, "WELCOME20"], "giftcards": [{"state": 1}]}),
                               ok([PLAN, {"name": ["Pro"]}, 2])),
        "no-data": answers(b"[]", ok([COUPON]), ok({"id": 3})),
    }


def frames(*messages):
    out = b""
    for message in messages:
        payload = compact(message) if isinstance(message, dict) else message
        out += struct.pack(">I", len(payload)) + payload
    return out


def helper_stream(data):
    return Provider().integer(0, 0, 6).remaining(data)


def helper_client_seeds():
    return {
        "calls": helper_stream(frames({"id": 1, "call": "ping"}, {"id": 2, "call": "getVersion"},
                                      {"id": 3, "call": "setProxy", "host": "127.0.0.1", "port": 7890},
                                      {"id": 4, "call": "currentProxy"}, {"id": 5, "call": "clearProxy"},
                                      {"id": 6, "call": "prepareForRestart"}, {"reply": 9})),
        "extra-member": helper_stream(frames({"id": 1, "call": "ping", "x": 1})),
        "giant-length": helper_stream(struct.pack(">I", 64 * 1024 + 1) + b"{}"),
        "not-an-object": helper_stream(frames(b"[1]")),
        "largest-id": helper_stream(frames({"id": (1 << 53) - 1, "call": "ping"}, {"id": 1 << 53, "call": "ping"})),
    }


def helper_reply_seeds():
    return {
        "replies": helper_stream(frames({"reply": 1, "version": "1.0.0"},
                                        {"reply": 2, "version": "unknown", "protocol": 1},
                                        {"reply": 3, "ok": False, "error": "no active network services"},
                                        {"reply": 4, "host": "127.0.0.1", "port": 7890},
                                        {"reply": 5, "host": None, "port": 0}, {"reply": 6, "ok": True},
                                        {"id": 7, "call": "proxyTampered"})),
        "cut": helper_stream(frames({"reply": 1, "ok": True, "error": None})[:-3]),
    }


def proxy_output_seeds():
    on = "Enabled: Yes\nServer: 127.0.0.1\nPort: 7890\nAuthenticated Proxy Enabled: 0\n"
    return {
        "listing": ("An asterisk (*) denotes that a network service is disabled.\nWi-Fi\n*Thunderbolt Bridge\n\n"
                    "USB 10/100/1000 LAN   \n").encode(),
        "proxy-on": on.encode(),
        "proxy-off": on.replace("Yes", "No").encode(),
        "port-plus": on.replace("7890", "+7890").encode(),
        "port-letters": on.replace("7890", "78a0").encode(),
        "server-twice": "Enabled: Yes\nServer: Server: 10.0.0.1\t\nPort: 99999999999999999999\n".encode(),
    }


def tamper_output_seeds():
    outputs = proxy_output_seeds()
    outputs["info"] = b"Manual Configuration\nIP address: 192.168.1.20\nSubnet mask: 255.255.255.0\nRouter: 192.168.1.1\n"
    outputs["info-none"] = b"DHCP Configuration\nIP address: none\nIPv6 IP address: none\n"
    return {name: Provider().integer(7890, 1, 65534).remaining(data) for name, data in outputs.items()}


def main():
    write("dns_message", dns_seeds())
    write("ntp_reply", ntp_seeds())
    write("doh_answer", doh_seeds())
    write("handshake_answer", handshake_seeds())
    write("envelope_open", envelope_seeds())
    write("rescue_document", rescue_seeds())
    write("site_config", site_seeds())
    write("config_bundle", bundle_seeds())
    write("core_config", core_config_seeds())
    write("rule_set", rule_set_seeds())
    write("endpoint_overrides", override_seeds())
    write("local_storage", local_storage_seeds())
    write("secure_store", secure_store_seeds())
    write("ip_address", ip_seeds())
    write("node_list", node_seeds())
    write("user_data", user_data_seeds())
    write("shop_records", shop_seeds())
    write("sign_in", sign_in_seeds())
    write("helper_client_message", helper_client_seeds())
    write("helper_reply", helper_reply_seeds())
    write("proxy_monitor_output", proxy_output_seeds())
    write("tamper_check_output", tamper_output_seeds())

    write_dict("doh_answer", ["Answer", "Status", "TTL", "type", "data", "name"])
    write_dict("handshake_answer", list(HANDSHAKE) + ["sig", "sig_kid"])
    write_dict("envelope_open", ["sid", "n", "c", "t", "ts", "data", "code", "message"])
    write_dict("rescue_document", ["endpoints", "doh", "sig", "relay_domain", "relay_ips", "cf", "cft"])
    write_dict("site_config", ["data"] + list(SITE))
    write_dict("config_bundle", ["data", "items", "version"] + list(BUNDLE_ITEMS) + ["tag", "url", "sha256"])
    write_dict("core_config", ["data", "configs", "updated_at", "cn", "global", "dual", "v4", "v6"])
    write_dict("rule_set", ["data", "tag", "url", "sha256", "size", "content", "ts", "ok"])
    write_dict("endpoint_overrides", list(OVERRIDE) + ["https://", "http://", "[::1]"])
    write_dict("local_storage", ["theme_mode", "vpn.local_port"])
    write_dict("secure_store", ["rs1.migrated", "rs1.migr_attempts", "rs1:", "rs1."])
    write_dict("node_list", ["data", "nodes", "meta", "stack_fallback", "XX", "yes"] + list(node_seeds_keys()))
    write_dict("shop_records", ["data", "total", "coupons", "giftcards", "available", "pending", "expired", "used",
                                "features", "tagline", "footnote", "highlight", "deposit", "reset_price", "bonus",
                                "bounus"] + list(PLAN) + list(COUPON) + list(ORDER))
    write_dict("user_data", ["data"] + list(USER) + list(SUBSCRIPTION) + ["name", "reset_price", "renew"])
    write_dict("sign_in", ["data", "error_code", "message", "errors", "APP_MIGRATE_REQUIRED", "APP_TOTP_REQUIRED",
                           "APP_DEVICE_LIMIT_REACHED", "auth_data", "token", "user_id", "email", "password",
                           "limit", "management_token", "expires_in", "devices", "device_id", "last_seen_at"])
    write_dict("helper_client_message", ["id", "call", "reply", "host", "port", "ping", "getVersion", "setProxy",
                                         "clearProxy", "currentProxy", "prepareForRestart"])
    write_dict("helper_reply", ["reply", "version", "protocol", "ok", "error", "host", "port", "id", "call",
                                "proxyTampered"])
    tool = ["Enabled:", "Server:", "Port:", "Yes", "No", "disabled", "*", "\n", " ", "\t", "127.0.0.1", "+"]
    write_words("proxy_monitor_output", tool)
    write_words("tamper_check_output", tool + ["IP address:", "none"])


def node_seeds_keys():
    return ["id", "name", "rate", "country", "tags", "is_online", "last_check_at", "ingress_v4", "ingress_v6",
            "ipv4", "ipv6", "sealed", "cdn_provider"]


if __name__ == "__main__":
    main()
