#!/usr/bin/env bash
# The manual pages in both languages: each English page has its Russian one,
# every page's SEE ALSO names every other page of the package, and man
# renders each without a warning.
# Usage: man_test.sh SOURCE_DIR
set -euo pipefail
man_dir=$1/packaging/man
fail() { echo "FAIL: $*" >&2; exit 1; }
mapfile -t pages < <(cd "$man_dir" && ls | grep -E '^[a-z-]+\.[1-8]$' | sort)
[ "${#pages[@]}" -ge 5 ] || fail "only ${#pages[@]} pages in $man_dir"
for page in "${pages[@]}"; do
  [ -f "$man_dir/ru/$page" ] || fail "no Russian page for $page"
done
[ "$(cd "$man_dir/ru" && ls | grep -E '^[a-z-]+\.[1-8]$' | sort)" = "$(printf '%s\n' "${pages[@]}")" ] \
  || fail "the Russian pages are not the English ones: $(ls "$man_dir/ru" | tr '\n' ' ')"
for file in "${pages[@]/#/$man_dir/}" "${pages[@]/#/$man_dir/ru/}"; do
  see_also=$(sed -n '/^\.SH \(SEE ALSO\|"СМОТРИТЕ ТАКЖЕ"\)$/,/^\.SH/p' "$file")
  [ -n "$see_also" ] || fail "$file has no SEE ALSO"
  for other in "${pages[@]}"; do
    [ "$other" = "$(basename "$file")" ] && continue
    grep -qx "\.BR ${other%.*} (${other##*.}),\?" <<<"$see_also" || fail "$file does not refer to $other"
  done
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null) || fail "man cannot show $file"
  [ -z "$warnings" ] || fail "$file: $warnings"
done
echo "PASS: ${#pages[@]} pages in two languages, each referring to all the others"
