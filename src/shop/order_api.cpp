#include "shop/order_api.h"

OrderApi::OrderApi(ApiClient& client) : m_client(client) {}
