#!/usr/bin/env bash
# Renders each manual page as man(1) would on a terminal, with every groff
# warning switched on, and fails naming each page that draws a warning or an
# error (groff names the file and line of each).
#   tests/man/render_check.sh PAGE...
set -euo pipefail
(($#)) || { echo "man-pages: no page to check" >&2; exit 2; }
failed=0
for page in "$@"; do
  if [[ ! -f "$page" ]]; then
    echo "man-pages: $page: no such file" >&2
    failed=1
    continue
  fi
  if ! warnings="$(LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z "$page" 2>&1)" || [[ -n "$warnings" ]]; then
    echo "man-pages: $page does not render cleanly:" >&2
    echo "${warnings:-groff failed without a message}" >&2
    failed=1
  fi
done
((failed == 0)) || exit 1
echo "man-pages: $# pages render without warnings"
