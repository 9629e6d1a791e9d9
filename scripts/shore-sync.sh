#!/bin/sh
# Copies a buoy's packed runs ashore, and the shore's confirmations back,
# with rsync (over ssh when a side is HOST:PATH), resumable and
# bandwidth-limited.
#   scripts/shore-sync.sh pull BUOY_DATA_DIR SHORE_DIR
#       the packed data files, each run's MANIFEST.sha256 and comments; never
#       the file being written or an unfinished pack
#   scripts/shore-sync.sh confirm SHORE_DIR BUOY_DATA_DIR
#       each run's CONFIRMED.sha256 (written by analysis/bin/confirm-copy)
# SHORE_SYNC_BWLIMIT: KiB/s (default 100). An interrupted copy goes on where
# it stopped at the next call: partial files wait in .rsync-partial.
set -eu

[ $# -eq 3 ] || { echo "usage: $0 pull|confirm FROM TO" >&2; exit 2; }
bandwidth=${SHORE_SYNC_BWLIMIT:-100}
case $bandwidth in *[!0-9]* | '') echo "SHORE_SYNC_BWLIMIT: '$bandwidth' is not a whole number" >&2; exit 2 ;; esac

# Run directories only, then the wanted names in them; everything else is
# left where it is.
set -- "$1" "${2%/}/" "${3%/}/"
common="--recursive --times --partial --partial-dir=.rsync-partial --bwlimit=$bandwidth --timeout=300 --protect-args"
case $1 in
    pull)
        exec rsync $common --include='/R*/' --include='/R*/*.zst' --include='/R*/MANIFEST.sha256' \
            --include='/R*/.Log_comments' --exclude='*' "$2" "$3" ;;
    confirm)
        exec rsync $common --include='/R*/' --include='/R*/CONFIRMED.sha256' --exclude='*' "$2" "$3" ;;
    *)
        echo "usage: $0 pull|confirm FROM TO" >&2; exit 2 ;;
esac
