#pragma once

class OrderApi;

// The shop's orders, payments and top-ups over OrderApi: one instance for
// the whole run, looked up by type. Each operation comes with the screen
// that needs it.
class ShopRepository {
public:
    explicit ShopRepository(OrderApi& api);

    OrderApi& api() const { return m_api; }

private:
    OrderApi& m_api;
};
