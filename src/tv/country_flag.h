#pragma once

#include <QString>

struct ServerNode;

// The flag of the node's country as two regional-indicator letters; a globe
// for a country that cannot be told ("XX").
QString countryFlagEmoji(const ServerNode& node);
