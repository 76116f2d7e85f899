#include "shop/shop_repository.h"

ShopRepository::ShopRepository(OrderApi& api) : m_api(api) {}
