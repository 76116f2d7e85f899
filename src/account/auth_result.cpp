/*
 * Copies the data map of a sign-in answer into result records, where absent text members become ""
 * instead of failing.
 */
#include "account/auth_result.h"

#include "account/account_json.h"

AuthResult AuthResult::fromJson(const WireJson& data) {
    AuthResult result;
    result.authData = textOrEmpty(data, "auth_data");
    result.token = textOrEmpty(data, "token");
    result.userId = parseUserId(jsonMember(data, "user_id"));
    // "is_admin" is a lenient flag the client makes no use of.
    return result;
}

QuickRegisterResult QuickRegisterResult::fromJson(const WireJson& data) {
    QuickRegisterResult result;
    result.email = textOrEmpty(data, "email");
    result.password = textOrEmpty(data, "password");
    // The sign-in members lie in the same flat map as "email" and "password", so the whole map is
    // passed on.
    result.auth = AuthResult::fromJson(data);
    return result;
}
