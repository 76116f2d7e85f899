#pragma once

#include <QWidget>

#include <functional>

// Makes the server status summary card at the top of the nodes list. The
// server status area registers one in the service registry; until it does,
// the slot stays empty.
class ServerStatusSummaryCardFactory {
public:
    virtual ~ServerStatusSummaryCardFactory() = default;
    // `count`: the countries in which no node is online; a tap runs `onTap`.
    virtual QWidget* createServerStatusSummaryCard(int count, std::function<void()> onTap, QWidget* parent) = 0;
};
