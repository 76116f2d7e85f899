#pragma once

#include "home/intro_step.h"

#include <QList>

// The steps of the intro tour in their fixed order: the home page's three
// entries, the connect button, the routing-mode menu (only while the VPN
// settings' region is cn when the list is built), the tunnel-mode menu and
// the node picker; then on the nodes tab the export and find-best buttons
// (each behind its feature flag), the country list and the CDN optimise card.
QList<IntroStep> buildIntroSteps();
