#!/usr/bin/env bash
# Sizes of a built UI's bundles: all CSS and all JS files of DIST/assets
# (every chunk the page may load), raw and gzipped (what the first frame has
# to parse, and what a transfer would cost), as BENCH lines:
#
#   BENCH ui.bundle_css size=41.2kB gzip=9.8kB ratio=-
#
#   e2e/ui/bundle_sizes.sh [DIST]   (default: ui/dist)
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
dist="${1:-$here/../../ui/dist}"
if [ ! -d "$dist/assets" ]; then
  echo "ui bundle sizes: $dist/assets is missing (npm --prefix ui run build); skipped"
  exit 0
fi
kb() { awk -v b="$1" 'BEGIN { printf "%.1fkB", b / 1024 }'; }
for kind in css js; do
  raw=0
  packed=0
  for f in "$dist"/assets/*."$kind"; do
    [ -f "$f" ] || continue
    raw=$((raw + $(wc -c <"$f")))
    packed=$((packed + $(gzip -9 -c "$f" | wc -c)))
  done
  echo "BENCH ui.bundle_$kind size=$(kb "$raw") gzip=$(kb "$packed") ratio=-"
done
