#include "referral/notice.h"

#include "account/account_json.h"

Notice Notice::fromJson(const WireJson& object) {
    Notice notice;
    notice.id = jsonInt(object, "id");
    notice.title = textOrEmpty(object, "title");
    notice.content = textOrEmpty(object, "content");
    // Not kept, but a non-text image address makes the answer unreadable.
    textMember(object, "img_url");
    notice.createdAt = jsonInt(object, "created_at");
    notice.updatedAt = jsonInt(object, "updated_at");
    return notice;
}
