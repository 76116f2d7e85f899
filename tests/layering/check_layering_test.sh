#!/usr/bin/env bash
# The layering check against a small tree with one allowed and one broken
# include of each rule: it must fail, name every broken include with its file
# and line, and name none of the allowed ones.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
check="$here/../../scripts/check-layering.sh"
out=$(bash "$check" "$here/fixture/src" 2>&1)
status=$?
fail=0
if [[ $status -ne 1 ]]; then
    echo "expected exit status 1, got $status"
    fail=1
fi
expected=(
    'core/upward.cpp:3: #include "api/api_client.h"'
    'core/ui/kit_control.cpp:2: #include "connection/ui/connect_button_view.h"'
    'platform/bridge.h:3: #include "support/log_files.h"'
    'api/service.cpp:3: #include "core/ui/kit/app_dialog.h"'
    'connection/controller.cpp:1: #include "app/app_services.h"'
    'home/ui/page.cpp:3: #include "app/ui/app_routes.h"'
    'helper/main.cpp:2: #include "core/app_log.h"'
)
for line in "${expected[@]}"; do
    grep -qF "$line" <<<"$out" || { echo "not reported: $line"; fail=1; }
done
allowed=(
    'platform/native_host.h' 'core/ui/kit/text_style.h' 'core/errors.h' 'connection/connection_enums.h'
    'home/home_controller.h' 'account/ui/sign_in_ui.h' 'helper_config.h'
)
for inc in "${allowed[@]}"; do
    grep -qF "\"$inc\"" <<<"$out" && { echo "reported although allowed: $inc"; fail=1; }
done
[[ $(grep -c ' — ' <<<"$out") -eq ${#expected[@]} ]] || { echo "unexpected reports:"; echo "$out"; fail=1; }
[[ $fail -eq 0 ]] && echo "layering check fixture: ok"
exit $fail
