#!/usr/bin/env bash
# The program's layers (app/, avi/, frames/, viewers/, res/) include only the public headers of the
# platform's services, and no public header includes a private one: the records behind a service's
# handles, its toolkit glue, its test seams and the parts of its own work stay behind its interface.
# The platform's ground floor (platform/base/) includes none of the services built on it.
# Usage: public_headers_check.sh SOURCE_DIR
set -euo pipefail
cd "$1"

# platform/win32.h and the API header of every service that it gathers, then the interfaces that the
# services offer beside them.
public=(
  platform/win32.h
  platform/base/types.h platform/base/resources.h platform/memory/global_memory.h platform/graphics/gdi.h
  platform/image/load_image.h platform/avifile/avifile.h platform/windows/windows.h
  platform/controls/commctrl.h platform/choosers/commdlg.h platform/progress/progress.h platform/media/mciwnd.h
  # What the services share: the checked reader of outside data, the band runner, the frame workers.
  platform/base/byte_cursor.h platform/base/frame_workers.h platform/base/path_parts.h
  platform/base/row_bands.h platform/base/path_list.h
  # Memory: blocks of a frame's size, kept for the next frame during a save, and the pictures made of them.
  platform/memory/frame_blocks.h platform/memory/pixel_words.h
  # Format facts, shared by writers, readers and checkers.
  platform/avifile/avi_format.h platform/image/bmp_format.h platform/graphics/static_colours.h
  # Graphics: bitmaps made from pictures of the caller's own, and the choice of a clip's colour table.
  platform/graphics/bitmap_makers.h platform/graphics/bitmap_alpha.h platform/graphics/colour_quantiser.h
  # Image loading: the run-length decoder.
  platform/image/rle_decoder.h
  # The AVI file library: where an output goes, a file replaced only when complete, RIFF chunks, RLE8 frames.
  platform/avifile/output_target.h platform/avifile/replacing_file.h platform/avifile/riff_writer.h
  platform/avifile/rle8_encoder.h
  # The one reader of a clip's chunks, whose layout the control, the check, the media window and the
  # summary read.
  platform/avifile/avi_clip_layout.h
  # The animation control's own reader of clips, and its limits.
  platform/controls/avi_clip_reader.h
  # The media module's frame decoding and its plain C interface.
  platform/media/frame_decoder_module.h platform/media/decoder/frame_decoder.h
)

is_public() {
  local header
  for header in "${public[@]}"; do
    [ "$header" = "$1" ] && return 0
  done
  return 1
}

faults=0
for header in "${public[@]}"; do
  if [ ! -f "$header" ]; then
    echo "$header is named public but does not exist"
    faults=$((faults + 1))
  fi
done

# Each file of the program's layers, and each public header, with the platform headers it includes.
while IFS= read -r file; do
  while IFS= read -r included; do
    if ! is_public "$included"; then
      echo "$file includes $included, a private header of its service"
      faults=$((faults + 1))
    fi
  done < <(sed -n 's|^[[:space:]]*#[[:space:]]*include[[:space:]]*"\(platform/[^"]*\)".*|\1|p' "$file")
done < <({ find app avi frames viewers res -name '*.cpp' -o -name '*.h'; printf '%s\n' "${public[@]}"; } | sort -u)

# The ground floor, what every service shares, includes nothing of the services above it.
while IFS= read -r file; do
  while IFS= read -r included; do
    echo "$file includes $included, above the ground floor"
    faults=$((faults + 1))
  done < <(sed -n 's|^[[:space:]]*#[[:space:]]*include[[:space:]]*"\(platform/[^"]*\)".*|\1|p' "$file" | grep -v '^platform/base/')
done < <(find platform/base -name '*.cpp' -o -name '*.h' | sort)

if [ "$faults" -gt 0 ]; then
  echo "$faults includes of private headers or from the ground floor up"
  exit 1
fi
echo "the program's layers include only public headers of the platform, and its ground floor nothing above it"
