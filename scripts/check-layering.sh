#!/usr/bin/env bash
# Checks the include lines of a source tree against the layering rules at the
# top of docs/architecture.md. Prints every offending "file:line: include"
# with the rule it breaks and exits 1 when there is any.
# Usage: check-layering.sh [source folder]   (default: src/ of this repository)
set -euo pipefail
src=${1:-"$(dirname "$0")/../src"}
src=${src%/}

app_folders="core|platform|app|api|connection|nodes|account|home|shop|referral|support|tv|shell"
above_foundation="app|api|connection|nodes|account|home|shop|referral|support|tv|shell"

failed=0
report() {  # file line include rule
    echo "$1:$2: #include \"$3\" — $4"
    failed=1
}

# Every quoted include that names a folder, as "file:line:text".
while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    text=${rest#*:}
    [[ "$text" =~ \"([^\"]+)\" ]] || continue
    inc=${BASH_REMATCH[1]}
    rel=${file#"$src"/}
    top=${rel%%/*}
    first=${inc%%/*}
    case "$top" in
    core | platform)
        if [[ "$first" =~ ^($above_foundation)$ ]]; then
            report "$file" "$line" "$inc" "the foundation includes nothing above it"
            continue
        fi
        ;;
    helper)
        if [[ "$first" =~ ^($app_folders)$ ]]; then
            report "$file" "$line" "$inc" "the helper includes nothing of App"
            continue
        fi
        ;;
    esac
    if [[ "$first" == "shell" && "$top" != "shell" ]]; then
        report "$file" "$line" "$inc" "only the shell includes the shell"
    elif [[ "$first" == "app" && "$top" != "app" && "$top" != "shell" ]]; then
        report "$file" "$line" "$inc" "only the composition and the shell include src/app"
    elif [[ "/$rel" != */ui/* && "$top" != "app" && "$top" != "shell" && "$inc" == */ui/* ]]; then
        report "$file" "$line" "$inc" "services and controllers include no ui/ header"
    fi
done < <(grep -rnE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*/' "$src" | sort -t: -k1,1 -k2,2n)

if [[ $failed -ne 0 ]]; then
    echo "check-layering: the includes above break the layering rules (docs/architecture.md)" >&2
    exit 1
fi
echo "check-layering: $src follows the layering rules"
