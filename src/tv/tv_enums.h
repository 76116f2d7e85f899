/*
 * Tells an accepted pairing from a refusal over either side's version.
 */
#pragma once

#include "core/enum_text.h"

VESK_ENUM(PairRejectReason, "PairRejectReason", none, appTooOld, tvTooOld);
