#!/usr/bin/env bash
# Every relative link of README.md and docs/*.md resolves: the file (or folder) it names is there,
# and the heading its "#anchor" names is in that file, by the anchor a Markdown page gives a
# heading (lower case, punctuation dropped, blanks as hyphens). Links in code blocks are text, and
# web addresses are not followed. The checks are tried first on a small page with one link of each
# kind broken, so a checker that finds nothing fails too.
set -uo pipefail
source_dir="$1"
source "$(dirname "$0")/../support/ScriptChecks.sh"

# The anchors of a page's headings, one a line.
anchors() {
  sed -n '/^```/,/^```/!p' "$1" | sed -n 's/^#\{1,6\} \{1,\}//p' |
    tr '[:upper:]' '[:lower:]' | sed -e 's/[^a-z0-9 _-]//g' -e 's/ /-/g'
}

# The page's links outside code blocks, one target a line ("docs/x.md#y", "#y", "tools/a.png").
links() {
  sed -n '/^```/,/^```/!p' "$1" | sed 's/`[^`]*`//g' | grep -o '\]([^) ]*)' | sed -e 's/^](//' -e 's/)$//'
}

# Prints "PAGE: TARGET (why)" for every link of the pages that does not resolve.
broken_links() {
  local page target file anchor folder
  for page in "$@"; do
    folder="$(dirname "$page")"
    while IFS= read -r target; do
      case "$target" in
        http://*|https://*|mailto:*) continue ;;
      esac
      file="${target%%#*}"
      anchor=""
      [[ "$target" == *"#"* ]] && anchor="${target#*#}"
      if [ -z "$file" ]; then
        file="$page"
      else
        file="$folder/$file"
      fi
      if [ ! -e "$file" ]; then
        echo "$page: $target (no such file)"
      elif [ -n "$anchor" ] && ! anchors "$file" | grep -qxF -- "$anchor"; then
        echo "$page: $target (no such heading)"
      fi
    done < <(links "$page")
  done
}

# The checker itself, on a page with a good link of each kind and a broken one of each.
mkdir -p "$work/docs"
printf '# Top\n\n## Where is ...\n' > "$work/docs/other.md"
cat > "$work/page.md" <<'PAGE'
# A page

[good file](docs/other.md) [good heading](docs/other.md#where-is-) [here](#a-page)
[missing file](docs/gone.md) [missing heading](docs/other.md#nowhere) [missing here](#nothing)
[web](https://example.org/x) `[in code](docs/gone-too.md)`

```
[in a block](docs/gone-as-well.md)
```
PAGE
found="$(broken_links "$work/page.md")"
expected="$work/page.md: docs/gone.md (no such file)
$work/page.md: docs/other.md#nowhere (no such heading)
$work/page.md: #nothing (no such heading)"
[ "$found" = "$expected" ] || fail "the checker on its own page found:
$found
instead of:
$expected"

cd "$source_dir" || exit 1
pages=(README.md docs/*.md)
[ -f README.md ] && [ -e "${pages[1]}" ] || fail "no README.md or no page in docs/"
found="$(broken_links "${pages[@]}")"
[ -z "$found" ] || fail "links that do not resolve:
$found"
exit $((failures > 0))
