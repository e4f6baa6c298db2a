#!/usr/bin/env bash
# Seeds for the written clip's header reader: the clip check's seeds, AVI files of every kind it walks.
# Usage: clip_summary.sh OUTPUT_FOLDER
set -euo pipefail
bash "$(dirname "$0")/clip_check.sh" "$1"
