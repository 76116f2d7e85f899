#pragma once

#include "core/enum_text.h"

VESK_ENUM(CoreRegion, "CoreRegion", cn, global);
VESK_ENUM(CoreStack, "CoreStack", dual, v4, v6);
// The service receives a NetworkStack as its position: the order is part of the wire form.
VESK_ENUM(NetworkStack, "NetworkStack", unknown, v4Only, v6Only, dual);
// `auto` is a keyword; the value still reads "auto".
VESK_ENUM(VpnIpStack, "VpnIpStack", auto_, v4, v6);
VESK_ENUM(PerAppMode, "PerAppMode", all, whitelist, blacklist);
VESK_ENUM(VpnStatus, "VpnStatus", disconnected, connecting, connected, disconnecting, error);
VESK_ENUM(RoutingMode, "RoutingMode", smart, proxy);
VESK_ENUM(TunnelMode, "TunnelMode", tun, systemProxy);
VESK_ENUM(TunFailureKind, "TunFailureKind", sysexBlocked, sysexApprovalRequired, sysexRebootRequired, profileInvalid,
          providerLaunchFailed, permissionDenied, startFailed, wfpFilterBlocked);
VESK_ENUM(SysexStatus, "SysexStatus", notBundled, needsActivation, activating, pendingApproval, installed, needsReboot,
          failed);
VESK_ENUM(SysexFailureKind, "SysexFailureKind", notInApplications, forbiddenByPolicy, invalidSignature, unknown);
VESK_ENUM(SysexGateOutcome, "SysexGateOutcome", proceed, compat, abort);
VESK_ENUM(AutoSwitchOutcome, "_AutoSwitchOutcome", found, noCandidates, exhausted, userCancelled);
