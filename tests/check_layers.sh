#!/usr/bin/env bash
# The README's Layout table as the sources follow it: every header a folder
# of the library includes with quotes is its own or one of a folder the
# table's third column lets it include, so that no folder includes one above
# it. A header that no folder of the table holds (a test's, the JDK's) is
# not looked at.
#   check_layers.sh SOURCE_DIR
set -uo pipefail
src=$1
status=0

# folder<TAB>allowed folders, from the rows of the table whose first cell is
# one backticked folder holding library code.
rows=$(awk -F'|' '
  /^## Layout/ { inside = 1; next }
  inside && /^## / { exit }
  inside && $2 ~ /^ `[a-z_]+\/` $/ {
    folder = $2; gsub(/[ `\/]/, "", folder)
    allowed = ""
    rest = $4
    while (match(rest, /`[a-z_]+\/`/)) {
      name = substr(rest, RSTART + 1, RLENGTH - 3)
      allowed = allowed " " name
      rest = substr(rest, RSTART + RLENGTH)
    }
    print folder "\t" allowed
  }' "$src/README.md")
[ -n "$rows" ] || { echo "FAIL: README's Layout table has no rows"; exit 1; }

declare -A allowedOf
folders=()
while IFS=$'\t' read -r folder allowed; do
  [ -d "$src/$folder" ] || continue
  allowedOf[$folder]=$allowed
  folders+=("$folder")
done <<<"$rows"

# The folder of the table that holds a header, or nothing.
holder() {
  local f
  for f in "${folders[@]}"; do
    [ -f "$src/$f/$1" ] && { echo "$f"; return; }
  done
}

for folder in "${folders[@]}"; do
  case $folder in java|tests|bench|fuzz) continue ;; esac
  while IFS= read -r line; do
    file=${line%%:*}
    header=$(sed -n 's/.*#include "\([^"]*\)".*/\1/p' <<<"${line#*:}")
    [ "$header" = imagelib_export.h ] && continue
    owner=$(holder "$header")
    [ -z "$owner" ] || [ "$owner" = "$folder" ] && continue
    case " ${allowedOf[$folder]} " in
      *" $owner "*) ;;
      *) echo "FAIL: ${file#"$src"/} includes $owner/$header, which the Layout table does not let $folder/ include"
         status=1 ;;
    esac
  done < <(grep -H '#include "' "$src/$folder"/*.h "$src/$folder"/*.cpp 2>/dev/null)
done
[ $status -eq 0 ] && echo "every folder includes only the folders the Layout table lets it"
exit $status
