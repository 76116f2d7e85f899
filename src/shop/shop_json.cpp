#include "shop/shop_json.h"

#include "account/account_json.h"

#include <string>

void throwNotAnObject(std::string_view what, const WireJson& element) {
    throw WireTypeError(std::string(what) + " is not an object but " + element.type_name());
}
