/*
 * Tells the first account fetch from a reload that already holds data.
 */
#include "home/account_first_load.h"

#include "account/user_controller.h"
#include "home/home_controller.h"

bool isAccountFirstLoad(const HomeController& home) {
    const UserController& user = home.user();
    return user.loading() && !user.subscription() && !user.userInfo();
}
