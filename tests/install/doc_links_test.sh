#!/usr/bin/env bash
# The guides' links: every relative link leads to a file of the tree, and
# every #anchor to a heading of its file (named as the usual Markdown
# renderers name them: lower case, punctuation dropped, spaces as dashes).
# A path of the tree named in `code` (logic/attempt.h, tests/e2e/lib.sh)
# is there: a file moved leaves no guide pointing at nothing.
# Usage: doc_links_test.sh SOURCE_DIR
set -euo pipefail
export LC_ALL=C.UTF-8
cd "$1"
fail=0
anchors() {  # FILE: the anchor of each heading, one a line
  sed -n 's/^#\{1,6\} \(.*\)$/\1/p' "$1" | while IFS= read -r title; do
    title=${title,,}
    title=$(sed 's/[^[:alnum:]_ -]//g; s/ /-/g' <<<"$title")
    echo "$title"
  done
}
checked=0
for doc in README.md HACKING.md docs/*.md; do
  while IFS= read -r link; do
    target=${link%%#*} anchor=
    [[ $link == *"#"* ]] && anchor=${link#*#}
    case $target in http://*|https://*|mailto:*) continue ;; esac
    file=$doc
    [ -z "$target" ] || file=$(dirname "$doc")/$target
    if [ ! -e "$file" ]; then
      echo "FAIL: $doc links to $link: no $file" >&2; fail=1; continue
    fi
    if [ -n "$anchor" ] && ! grep -qxF -- "$anchor" <<<"$(anchors "$file")"; then
      echo "FAIL: $doc links to $link: no such heading in $file" >&2; fail=1
    fi
    checked=$((checked + 1))
  done < <(grep -o '\](\([^)]*\))' "$doc" | sed 's/^\](\(.*\))$/\1/')
done
# The tree's own folders, not build folders beside them.
tops=$({ git ls-tree -d --name-only HEAD 2>/dev/null || ls -d */ | grep -v '^build'; } | tr -d / | paste -sd '|')
for doc in README.md HACKING.md docs/*.md; do
  while IFS= read -r path; do
    compgen -G "$path" >/dev/null || compgen -G "$path*" >/dev/null ||
      { echo "FAIL: $doc names $path, which is not in the tree" >&2; fail=1; }
    checked=$((checked + 1))
  done < <(grep -o '`[^` ]*`' "$doc" | tr -d '`' | grep -E "^($tops)/" | grep -v '[<>]' | sort -u)
done
[ "$fail" -eq 0 ] || exit 1
[ "$checked" -gt 10 ] || { echo "FAIL: only $checked links found" >&2; exit 1; }
echo "PASS: $checked links and paths of the guides lead somewhere"
