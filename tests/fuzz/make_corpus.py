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


# --- tickets ------------------------------------------------------------------

TICKET = {"id": 12, "subject": "Cannot connect from the office", "level": 1, "status": 0, "reply_status": 1,
          "created_at": 1741350000, "updated_at": 1741353600}


def ticket_seeds():
    def answers(page, detail):
        return Provider().string(page).remaining(detail)
    messages = [{"id": 1, "ticket_id": 12, "message": "It stops at connecting.", "is_me": True,
                 "created_at": 1741350000},
                {"id": 2, "ticket_id": 12, "message": "Which node?", "is_me": 0, "created_at": 1741350100},
                {"id": 3, "ticket_id": 12, "message": "Tokyo 1", "is_me": 1, "created_at": 1741350200},
                {"id": 4, "ticket_id": 12, "message": "Thanks", "is_me": "1", "created_at": 1741436600}]
    return {
        "fake-service": answers(compact({"data": [TICKET, dict(TICKET, id=13, status=1)], "total": 2}),
                                ok(dict(TICKET, message=messages))),
        "lenient": answers(compact({"data": [{"id": "14", "subject": None, "status": "1"}], "total": 7.9}),
                           ok({"message": [{"message": None, "created_at": "1741350000"}, {"is_me": 1.0}]})),
        "wrong-types": answers(compact({"data": [{"subject": 5}, 3]}), ok({"subject": [1], "message": [{"message": 2}]})),
        "far-apart": answers(compact({"data": [], "total": 1e300}),
                             ok({"message": [{"message": "a", "is_me": True, "created_at": 9223372036854775807},
                                             {"message": "b", "is_me": True, "created_at": -9223372036854775808}]})),
        "no-data": answers(b"", b"not json"),
    }


# --- activities, rewards and check-in ------------------------------------------

ACTIVITY = {"id": 1, "name": "Invite friends", "type": "invite_reward", "started_at": 1741000000,
            "ended_at": 1742000000, "notice_id": 3, "conditions": {"require_paid": True},
            "rewards": {"reward_type": "plan_days", "value": 7,
                        "fallback": {"onetime": {"reward_type": "balance", "value": 500}}},
            "progress": {"invite_count": 2, "my_grant_count": 1,
                         "tiers": [{"count": 1, "reached": True, "grant_status": 1,
                                    "reward": {"reward_type": "traffic_gb", "value": 1.5}},
                                   {"count": 5, "reached": False, "reward": {"reward_type": "balance_percent",
                                                                             "value": "12.5"}}]}}
RECHARGE = {"id": 2, "name": "Top-up bonus", "type": "recharge_bonus", "ended_at": None,
            "progress": {"tiers": [{"amount": 5000, "bounus": 500}, {"amount": 10000, "bonus": 1500}]}}
NEW_USER = {"id": 3, "name": "Welcome", "type": "new_user_coupon",
            "progress": {"state": "available", "coupon": {"code": "WELCOME20", "type": 2, "value": 20,
                                                          "started_at": 1741000000, "ended_at": 1741600000}}}
GRANT = {"id": 9, "activity_id": 1, "activity_name": "Invite friends", "milestone": 1, "reward_type": "plan_days",
         "reward_value": "7", "status": 1, "granted_at": 1741350000, "created_at": 1741340000}


def activity_seeds():
    def answers(grants, claim, checkin, activities):
        return Provider().string(grants).string(claim).string(checkin).remaining(activities)
    return {
        "fake-service": answers(compact({"data": [GRANT, dict(GRANT, id=10, status="granted")], "total": 2}),
                                ok({"coupon": NEW_USER["progress"]["coupon"]}),
                                ok({"enable": True, "checked_in_today": False, "traffic_min_mb": 100,
                                    "traffic_max_mb": 500, "expire_min_minutes": 30, "expire_max_minutes": 120,
                                    "reward_traffic_mb": 200, "reward_expire_minutes": 60}),
                                ok([ACTIVITY, RECHARGE, NEW_USER])),
        "huge-values": answers(compact({"data": [dict(GRANT, reward_type="traffic_gb", reward_value=1e300,
                                                      status=1e300)], "total": 1e300}),
                               ok({"coupon": {"code": "X", "ended_at": -9223372036854775808}}),
                               ok({"traffic_max_mb": 9223372036854775807, "expire_max_minutes": "9e18"}),
                               ok([dict(ACTIVITY, ended_at=-9223372036854775808,
                                        rewards={"reward_type": "balance", "value": 1e300}),
                                   dict(ACTIVITY, progress={"invite_count": 9223372036854775807,
                                                            "tiers": [{"count": 9223372036854775807}]})])),
        "wrong-types": answers(compact({"data": [{"activity_name": 3}]}), b"[]", b"\"x\"",
                               ok([{"name": 1}, {"type": ["invite_reward"]}, 5])),
        "no-data": answers(b"", b"", b"", b"{}"),
    }


# --- invite data, commissions and builds ------------------------------------------

BUILD = {"id": 31, "platform": "windows", "arch": "x64", "format": "exe", "version": "1.2.0", "status": "completed",
         "download_url": "https://cdn.example/invite/VeskVPN-FRIEND2024.exe", "completed_at": 1741350000,
         "error_message": None}


def invite_seeds():
    def answers(base, version, ticked, details, status, trigger, overview):
        provider = Provider()
        provider.flag(base is not None)
        if base is not None:
            provider.string(base)
        provider.flag(version is not None)
        if version is not None:
            provider.string(version)
        for platform in ticked:
            provider.flag(platform)
        return provider.string(details).string(status).string(trigger).remaining(overview)
    overview = ok({"codes": [{"id": 7, "code": "FRIEND2024", "reg_count": 3, "paid_count": 1,
                              "commission_sum": 1200, "pv": 40, "created_at": 1741000000}],
                   "stat": [3, 1200, 300, 20, 900]})
    status = ok({"global_enabled": True, "can_build": True,
                 "buildable_versions": {"windows": "1.2.0", "linux": "1.2.0", "android_apk": 3},
                 "builds": [BUILD, dict(BUILD, id=32, platform="linux", status="building", version="1.1.0")],
                 "used_code_id": 7})
    return {
        "fake-service": answers("https://veskvpn.example/register?ref=site&code=OLD#top", "1.2.0",
                                [True, False, True, False],
                                compact({"data": [{"id": 1, "invite_code": " FRIEND2024 ", "get_amount": 120,
                                                   "order_amount": 1200, "created_at": 1741350000}], "total": 1}),
                                status, ok({"builds": [BUILD]}), overview),
        "lenient": answers(None, None, [False] * 4,
                           compact({"data": [3, {"invite_code": 5}], "total": "9"}),
                           ok({"global_enabled": 0, "builds": None}), ok({"builds": [{"id": 0}]}),
                           ok({"codes": [{"code": None}, 4], "stat": ["3", 1.9, None]})),
        "wrong-types": answers("not a url", "x", [True] * 4, b"[]", ok({"builds": {"id": 1}}), ok({"builds": [1]}),
                               ok({"codes": [{"code": 7}]})),
    }


# --- fund logs and server status ------------------------------------------------

def fund_log_seeds():
    def answers(now, groups, balance, commission, traffic, status):
        provider = Provider().integer(now, 0, 1 << 40).integer(len(groups), 0, 3)
        for code, nodes in groups:
            provider.string(code).integer(nodes, 0, 3)
        return provider.string(balance).string(commission).string(traffic).remaining(status)
    balance = compact({"data": [{"id": 1, "type": "recharge", "amount": 5000, "balance_before": 0,
                                 "balance_after": 5000, "ref_type": "order", "ref_id": "T1", "remark": "Top-up",
                                 "created_at": 1741350000}], "total": 1})
    commission = compact({"data": [{"id": 2, "type": "earn", "change": 120, "ref_type": "order", "ref_id": 77,
                                    "trade_no": "2025030714050912345", "created_at": 1741350000}], "total": 1})
    traffic = compact({"data": [{"u": 1048576, "d": 73400320, "record_at": 1741305600, "server_rate": "1.5"}],
                       "total": 1})
    status = compact({"entitled": True, "window_start": 1738713600, "window_days": 30, "updated_at": 1741305600,
                      "countries": [{"country": "jp", "online": True, "days": {"1741219200": 0.99,
                                                                              "1741305600": "1"}},
                                    {"country": "DE", "online": False}]})
    return {
        "fake-service": answers(1741350000, [("JP", 2), ("de", 1), ("XX", 3)], balance, commission, traffic, status),
        "far-window": answers(0, [], b"", b"", compact({"data": [{"server_rate": 1e308}]}),
                              compact({"window_start": 9223372036854775000, "window_days": 100000,
                                       "updated_at": 9223372036854775807, "countries": [{"country": "jp"}]})),
        "wrong-types": answers(5, [("", 0)], compact({"data": [{"remark": 3}]}), compact({"data": [{"trade_no": 1}]}),
                               compact({"data": [4]}), compact({"countries": [{"country": 1}]})),
    }


# --- CDN ranges ------------------------------------------------------------------

def cdn_seeds():
    def answers(seed, count, history, body):
        provider = Provider().uint64(seed).integer(count, -1, 40).integer(len(history), 0, 6)
        for address in history:
            provider.string(address)
        return provider.remaining(body)
    providers = ok({"providers": [
        {"key": "cloudflare", "cidrs": ["104.16.0.0/13", "172.64.0.0/13", "2606:4700::/32", "198.41.128.1/32"],
         "blocked_ips": ["104.16.0.1"], "speed_test_url": "https://speed.cloudflare.example/__down?bytes=1000000"},
        {"key": "gcore", "cidrs": ["92.223.64.0/31", "2a03:90c0::/48", 5], "blocked_ips": []}]})
    return {
        "fake-service": answers(1, 8, ["104.16.3.7", "2606:4700::1111"], providers),
        "edges": answers(7, 40, ["0.0.0.0", "255.255.255.255", "::"],
                         ok({"providers": [{"key": "all", "cidrs": ["0.0.0.0/0", "::/0", "10.0.0.0/32",
                                                                    "1.2.3.4/33", "::/128", "a.b.c.d/8"]}]})),
        "no-list": answers(0, 3, [], ok({"providers": {"key": "x"}})),
    }


# --- the upgrade check ------------------------------------------------------------

def upgrade_seeds():
    latest = {"version": "5.3.0", "min_version": "5.0.0", "official_web": "https://veskvpn.example/download",
              "changelog": [{"text": "Faster connections on networks that block the usual ports", "highlight": True},
                            {"text": "", "highlight": False}],
              "artifacts": [{"type": "direct", "url": "https://cdn.example/VeskVPN-5.3.0.dmg", "sha256": "ab" * 32,
                             "arch": "universal", "format": "dmg"},
                            {"type": "pan", "url": "https://pan.example/mirror/1"}, {"type": "appstore", "url": ""}]}
    tv = [{"channel": "android_tv", "version": "2.1.0", "min_version": "2.0.0",
           "artifacts": [{"type": "direct", "url": "https://cdn.example/tv.apk", "sha256": "cd" * 32}]},
          {"channel": "", "version": "2.0.4"}]
    return {
        "fake-service": ok({"has_update": True, "force_update": False, "current_version": "5.2.1", "latest": latest,
                            "tv": tv}),
        "text-changelog": ok({"has_update": True, "latest": dict(latest, changelog="One\n\n  \nTwo"), "tv": None}),
        "no-update": ok({"has_update": False, "tv": tv}),
        "wrong-types": ok({"has_update": True, "latest": {"artifacts": [{"url": 5}]}, "tv": [{"channel": 1}]}),
        "no-data": compact({"code": 0, "message": "ok", "data": None}),
    }


# --- notices ------------------------------------------------------------------------

def notice_seeds():
    def answer(width, body):
        return Provider().integer(width, 1, 900).remaining(body)
    html = ("<h1>Maintenance</h1><p>Nodes in <b>Tokyo</b> restart at 02:00.</p><ul><li>one</li><li>two</li></ul>"
            "<blockquote><blockquote>quoted</blockquote></blockquote><pre><code>code</code></pre>"
            "<a href=\"https://veskvpn.example/status\">status</a> <a href=\"javascript:alert(1)\">x</a>"
            "<img src=\"https://cdn.example/banner.png\" alt=\"A banner\"><img src=\"file:///etc/passwd\">"
            "<link rel=\"stylesheet\" href=\"https://cdn.example/a.css\"><style>p{color:red}</style>"
            "<script>alert(2)</script><table background=\"x.png\"><tr><td>cell</td></tr></table>")
    return {
        "fake-service": answer(320, ok([{"id": 1, "title": "Maintenance", "content": html, "img_url": None,
                                         "tags": ["ops"], "created_at": 1741350000, "updated_at": 0},
                                        {"id": 2, "title": "转义", "content": "&lt;p&gt;escaped &amp;amp; once&lt;/p&gt;"}])),
        "wrong-types": answer(1, ok([{"title": 5}, "x"])),
        "plain": answer(900, b"<p>not an answer</p>"),
    }


# --- deep links -------------------------------------------------------------------------

def deep_link_seeds():
    def links(earlier, initial, initial_is_text, *later):
        provider = Provider().flag(earlier is not None)
        if earlier is not None:
            provider.string(earlier)
        provider.string(initial).flag(initial_is_text)
        for link in later:
            provider.string(link)
        return provider
    return {
        "invite": links(None, "veskvpn://invite?code=FRIEND2024", True, "veskvpn:///open?code=WELCOME7",
                        "veskvpn://channel?ref=partner.blog_1"),
        "register": links(None, "veskvpn://register?invite=GIFT500&channel=x%20y&ref=ok-ref", True),
        "kept-channel": links("first", "veskvpn://channel?channel=second&ref=", True, "veskvpn://open?code="),
        "hostile": links(None, "veskvpn://invite?code=../../etc&code=%00", False,
                         "veskvpn://channel?ref=" + "a" * 65, "http://evil.example/invite?code=ABC",
                         "veskvpn:invite?code=ABC", "veskvpn://register?invite=%E2%80%AE&channel=%0A"),
    }


# --- server events and the debug-log requests ------------------------------------------------

def server_event_seeds():
    def poll(cursor, answer):
        return Provider().string(cursor).remaining(answer)
    events = [{"id": 41, "type": "notice_pushed", "payload": {}, "ts": 1741350000},
              {"id": 42, "type": "force_switch_server", "payload": {"server_id": 3}, "ts": 1741350001},
              {"id": 43, "type": "log_capture_set", "payload": {"req_id": "cap-1", "hours": 2}, "ts": 1741350002},
              {"id": 44, "type": "log_upload_request", "payload": {"req_id": "up-1"}, "ts": 1741350003},
              {"id": 45, "type": "config_updated", "payload": None},
              {"id": 46, "type": "nodes_updated", "payload": {"nodes_version": "v9"}},
              {"id": 47, "type": "activity_reward"}]
    return {
        "fake-service": poll("40", ok({"events": events, "next_id": 47})),
        "kicked": poll("7", ok({"events": [{"id": 8, "type": "device_kicked", "payload": {}, "ts": 1741350000}],
                                "next_id": 8})),
        "backwards": poll("100", ok({"events": [], "next_id": 3.9})),
        "wrong-types": poll("\"12\"", ok({"events": [{"id": "9"}], "next_id": 10})),
        "huge": poll("1e300", ok({"events": [{"id": 9223372036854775808}], "next_id": -9223372036854775808})),
    }


def debug_log_seeds():
    def request(last, upload, event, *chunk_answers):
        provider = Provider().string(last).flag(upload).string(event)
        for mode, answer in chunk_answers:
            provider.integer(mode, 0, 7)
            if mode != 5:
                provider.string(answer)
        return provider
    capture = compact({"id": 3, "type": "log_capture_set", "payload": {"req_id": "cap-2", "hours": 168},
                       "ts": 0})
    upload = compact({"id": 4, "type": "log_upload_request", "payload": {"req_id": "up-2"}, "ts": 1})
    return {
        "capture": request("cap-1", False, capture),
        "capture-off": request("", False, compact({"payload": {"req_id": "cap-3", "hours": 0}})),
        "capture-too-long": request("", False, compact({"payload": {"req_id": "cap-4", "hours": 169.5}})),
        "upload": request("up-1", True, upload, (0, compact({"code": 0, "message": "ok", "data": {"ok": True}}))),
        "upload-retried": request("", True, upload, (5, ""), (0, b"{}")),
        "upload-refused": request("", True, upload, (6, compact({"code": 429, "error_code": "RATE_LIMITED"}))),
        "same-request": request("up-2", True, upload),
    }


# --- the TV companion -------------------------------------------------------------------

TV_KEY = "nCS1JrV5CB/D5XPUxDWbOuwB5QZfYFWlhjIz2VyMGT4="


def tv_seeds():
    """The TV side reads its replies from the input as the requests come:
    for each, whether it is a 200 (unless 0), the message's mode (0 plain,
    1 sealed, 2 sealed and changed, 3 an earlier one again), its bytes, where
    the sealed bytes are split, and for an error its status."""
    def reply(provider, text, mode=1, cut=12, ok=True):
        provider.integer(1 if ok else 0, 0, 7).integer(mode, 0, 3).string(text).integer(cut, 0, 255)
        if not ok:
            provider.pick(0, 3)
        return provider

    def frame(provider, text, mode=1, cut=20):
        return provider.flag(False).integer(mode, 0, 3).string(text).integer(cut, 0, 255)

    def status(provider, text, mode=1):
        provider.flag(True).flag(True)
        return reply(provider, text, mode)

    def connect(provider, node, text, mode=1):
        provider.flag(True).flag(False).int64(node)
        return reply(provider, text, mode)

    paired = {"ok": True, "channel": "android_tv", "tv_version": "5.3.0", "tv_id": "tv-42", "tv_model": "Bravia",
              "tv_os": "Android 12"}
    sealed = Provider()
    reply(sealed, compact({"pk": TV_KEY}), mode=0)
    reply(sealed, compact(paired))
    reply(sealed, compact({"paired": True, "state": "connected", "node_id": 3, "node_name": "Tokyo 1"}))
    frame(sealed, compact({"event": "status", "state": "connected", "node_id": 3}))
    frame(sealed, compact({"event": "ping_results", "pings": {"3": 41.5, "x": 2, "4": 1e300, "-5": -1}}))
    frame(sealed, "", mode=3)
    frame(sealed, compact({"event": "state_changed", "state": "error", "error": "time_drift"}), mode=2)
    frame(sealed, compact({"event": "status"}), mode=0)
    status(sealed, compact({"paired": True, "_auth": True}), mode=0)
    connect(sealed, 3, compact({"ok": True}))
    connect(sealed, 4, compact({"ok": False, "error": "not paired", "_auth": True}), mode=0)
    frame(sealed, compact({"event": "unpaired"}))

    plain = Provider()
    reply(plain, "not json", mode=0)
    reply(plain, compact({"ok": True, "tv_version": "5.2.4", "channel": "fire_tv"}), mode=0)
    reply(plain, compact({"paired": False}), mode=0)
    status(plain, compact({"n": "AAAA", "d": "AAAA"}), mode=0)
    frame(plain, compact({"event": "ping_results", "pings": {"1": 10}}), mode=0)

    old = Provider()
    reply(old, compact({"pk": "short"}), mode=0)
    reply(old, compact({"ok": True, "tv_version": "5.2.3"}))
    reply(old, b"")

    rejected = Provider()
    reply(rejected, compact({"pk": TV_KEY + "="}), mode=0, ok=False)
    reply(rejected, compact({"ok": False, "error": "app_version_too_low", "channel": 5}))
    return {"sealed-pairing": sealed, "plain-pairing": plain, "too-old": old, "rejected": rejected}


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
    write("tickets", ticket_seeds())
    write("activities", activity_seeds())
    write("invite_data", invite_seeds())
    write("fund_logs", fund_log_seeds())
    write("cdn_ranges", cdn_seeds())
    write("upgrade_answer", upgrade_seeds())
    write("notice_html", notice_seeds())
    write("deep_link", deep_link_seeds())
    write("server_events", server_event_seeds())
    write("debug_log_request", debug_log_seeds())
    write("tv_session", tv_seeds())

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
    write_dict("tickets", ["data", "total", "message", "is_me"] + list(TICKET))
    write_dict("activities", ["data", "total", "coupon", "reward_type", "reward_value", "value", "fallback", "onetime",
                              "balance", "balance_fixed", "balance_percent", "plan_days", "traffic", "traffic_gb",
                              "traffic_percent", "invite_reward", "recharge_bonus", "purchase_gift",
                              "purchase_cashback", "new_user_coupon", "available", "claimed", "enable",
                              "checked_in_today", "traffic_min_mb", "traffic_max_mb", "expire_min_minutes",
                              "expire_max_minutes", "reward_traffic_mb", "reward_expire_minutes"]
               + list(ACTIVITY) + list(ACTIVITY["progress"]) + ["count", "reached", "grant_status", "amount",
                                                                "bounus", "bonus"] + list(GRANT))
    write_dict("invite_data", ["data", "total", "codes", "stat", "code", "reg_count", "paid_count", "commission_sum",
                               "invite_code", "get_amount", "global_enabled", "can_build", "buildable_versions",
                               "builds", "used_code_id", "pending", "building", "completed", "failed",
                               "android_apk", "macos_developerid", "windows", "linux", "https://", "?code=", "&"]
               + list(BUILD))
    write_dict("fund_logs", ["data", "total", "type", "amount", "balance_after", "ref_type", "ref_id", "remark",
                             "change", "trade_no", "u", "d", "record_at", "server_rate", "entitled", "window_start",
                             "window_days", "updated_at", "countries", "country", "online", "days", "XX"])
    write_dict("cdn_ranges", ["data", "providers", "key", "cidrs", "blocked_ips", "speed_test_url", "/", ":", "::",
                              "0.0.0.0/0", "::/0", "/32", "/128"])
    write_dict("upgrade_answer", ["data", "has_update", "force_update", "current_version", "latest", "version",
                                  "min_version", "official_web", "changelog", "text", "highlight", "artifacts",
                                  "type", "url", "sha256", "arch", "format", "tv", "channel", "direct", "pan",
                                  "appstore", "playstore"])
    write_words("notice_html", ['"data"', '"title"', '"content"', '"img_url"', "<img src=", "alt=", "<a href=",
                                "<blockquote>", "<h1>", "<h3>", "<pre>", "<table", "<style>", "<script>",
                                "<link rel=stylesheet href=", "background=", "&lt;", "&amp;", "&#", "javascript:",
                                "https://", "file:", "data:", "qrc:/", "\u00a0"])
    write_words("deep_link", ["veskvpn://", "veskvpn:///", "open", "invite", "channel", "register", "?code=",
                              "&code=", "?ref=", "&ref=", "?channel=", "&channel=", "?invite=", "&invite=", "%00",
                              "%2F", "%E2%80%AE", "#", "@", ":"])
    write_dict("server_events", ["data", "events", "next_id", "id", "type", "payload", "ts", "device_kicked",
                                 "device_banned", "force_switch_server", "notice_pushed", "config_updated",
                                 "nodes_updated", "activity_reward", "log_upload_request", "log_capture_set",
                                 "server_id", "req_id", "hours"])
    write_dict("debug_log_request", ["id", "type", "payload", "ts", "req_id", "hours", "log_upload_request",
                                     "log_capture_set", "code", "error_code", "SEQ_MISMATCH", "RATE_LIMITED",
                                     "message", "data"])
    write_dict("tv_session", ["pk", "ok", "error", "channel", "tv_version", "tv_id", "tv_model", "tv_os", "paired",
                              "state", "node_id", "node_name", "n", "d", "_auth", "event", "status", "state_changed",
                              "ping_results", "pings", "unpaired", "connected", "stopped", "preparing",
                              "establishing", "reconnecting", "unreachable", "time_drift", "consent_declined",
                              "not paired", "decrypt failed", "tv_version_too_low", "app_version_too_low", "5.2.4"])


def node_seeds_keys():
    return ["id", "name", "rate", "country", "tags", "is_online", "last_check_at", "ingress_v4", "ingress_v6",
            "ipv4", "ipv6", "sealed", "cdn_provider"]


if __name__ == "__main__":
    main()
