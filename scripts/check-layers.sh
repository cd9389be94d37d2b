#!/usr/bin/env bash
# Checks that the link daemon's folders (and the libraries under them) only
# include folders below them, so there is no loop between them:
#
#   ucd/daemon    main, start-up, main loop, companion, quild connection
#     ucd/headunit  packet dispatcher, session, texts, menus, Audio ID, track changes
#       ucd/firmware  board registers, start-up checks, PAC transfer, logic device
#         ucd/link      serial port, link protocol, legacy protocol
#           ucd/packets   packet vocabulary, pairs and field layout
#   proto/ (the socket protocol) and common/ sit beside them; tools/quilhu
#   speaks the link through ucd/packets only.
#
# A folder may include its own files and those of every folder listed for
# it below; anything else (upward or sideways) is reported with its line,
# and the script exits 1.
#   scripts/check-layers.sh
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A allowed=(
  [ucd/daemon]="ucd/headunit ucd/firmware ucd/link ucd/packets proto common"
  [ucd/headunit]="ucd/firmware ucd/link ucd/packets proto common"
  [ucd/firmware]="ucd/link ucd/packets common"
  [ucd/link]="ucd/packets common"
  [ucd/packets]=""
  [proto]="common"
  [common]=""
  [tools/quilhu]="ucd/packets"
)

# The folder a project include names: "ucd/link/x.h" -> ucd/link,
# "common/log.h" -> common, "tools/quilhu/x.h" -> tools/quilhu.
folder_of() {
  case "$1" in
    ucd/*/* | tools/*/* | quild/*/*) echo "${1%/*}" ;;
    */*) echo "${1%%/*}" ;;
    *) echo "" ;;
  esac
}

bad=0
for dir in "${!allowed[@]}"; do
  ok=" $dir ${allowed[$dir]} "
  while IFS= read -r line; do
    file=${line%%:*}
    rest=${line#*:}
    number=${rest%%:*}
    target=$(sed -n 's/^[[:space:]]*#include "\([^"]*\)".*/\1/p' <<<"${rest#*:}")
    [ -n "$target" ] || continue
    to=$(folder_of "$target")
    [ -n "$to" ] || continue
    if [[ "$ok" != *" $to "* ]]; then
      echo "$file:$number: $dir must not include $target"
      bad=1
    fi
  done < <(grep -Hn '^[[:space:]]*#include "' "$dir"/*.h "$dir"/*.cpp 2>/dev/null || true)
done
if [ "$bad" -ne 0 ]; then
  echo "check-layers: includes against the layering above" >&2
  exit 1
fi
echo "check-layers: every include goes down (ucd/daemon > headunit > firmware > link > packets)"
