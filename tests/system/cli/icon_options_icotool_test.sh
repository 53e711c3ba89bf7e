#!/usr/bin/env bash
# --icon-size 48, --largest and --split-icons on real DLLs with many icons
# and cursors, each written icon checked against what icotool lists of the
# whole one (written without options): --icon-size keeps exactly its 48x48
# images, --largest the one of the largest area (then bit depth, the first
# of equals), each in its size and bit depth; --split-icons writes every
# image under the name its size (and bit depth, where two share a size)
# gives (a second of one size and depth with _2), a PNG image the very bytes
# icotool extracts, a bitmap image the
# pixels icotool makes of it (ImageMagick's compare, AE 0). Every
# disagreement is named. Skipped when none of the DLLs is there.
# Usage: icon_options_icotool_test.sh PICX FOLDER_OF_DLLS   (ICOTOOL, COMPARE in the environment)
source "$(dirname "$0")/../testlib.sh"
picx=$1
folder=$2
icotool=${ICOTOOL:-icotool} compare=${COMPARE:-compare}

dlls=()
for name in shell32.dll comdlg32.dll user32.dll; do
  [[ -f $folder/$name ]] && dlls+=("$folder/$name")
done
((${#dlls[@]} > 0)) || skip "none of shell32.dll, comdlg32.dll, user32.dll in $folder"

# An icon's images as icotool lists them: "index width height bits" a line.
images_of() {
  "$icotool" -l "$1" 2> /dev/null | sed -n 's/.*--index=\([0-9]*\) --width=\([0-9]*\) --height=\([0-9]*\) --bit-depth=\([0-9]*\).*/\1 \2 \3 \4/p'
}
# The same without the index, one "WxHxbits" a word, as a written icon is compared.
sizes() { awk '{ printf "%sx%sx%s ", $2, $3, $4 }'; }

checked=0
for dll in "${dlls[@]}"; do
  name=${dll##*/}
  test_case=$name
  for options in "" "--icon-size 48" "--largest" "--split-icons"; do
    out="$work/$name${options// /}"
    # shellcheck disable=SC2086  # the options are words
    run_picx "$name $options" 0 "$picx" --formats resources $options "$dll" "$out"
  done
  test_case="$name, against icotool"
  whole="$work/$name/Img1" size48="$work/$name--icon-size48/Img1" largest="$work/$name--largest/Img1"
  split="$work/$name--split-icons/Img1"
  pairs="$work/$name.pairs"
  : > "$pairs"
  for icon in "$whole"/*.ico "$whole"/*.cur; do
    [[ -e $icon ]] || continue
    file=${icon##*/} base=${file%.*}
    images_of "$icon" > "$work/all"
    [[ -s $work/all ]] || { fail "icotool lists no image of $file"; continue; }

    want=$(awk '$2 == 48 && $3 == 48' "$work/all" | sizes)
    if [[ -z $want ]]; then
      [[ ! -e $size48/$file ]] || fail "--icon-size 48 wrote $file, which has no 48x48 image"
    elif [[ ! -e $size48/$file ]]; then
      fail "--icon-size 48 left out $file, which has $want"
    else
      got=$(images_of "$size48/$file" | sizes)
      [[ $got == "$want" ]] || fail "--icon-size 48: $file holds $got, not $want"
    fi

    want=$(awk '{ area = $2 * $3
                  if (NR == 1 || area > best_area || (area == best_area && $4 > best_bits)) {
                    best = $0; best_area = area; best_bits = $4 } }
                END { print best }' "$work/all" | sizes)
    got=$( [[ -e $largest/$file ]] && images_of "$largest/$file" | sizes)
    [[ $got == "$want" ]] || fail "--largest: $file holds ${got:-nothing}, not $want"

    [[ $(images_of "$split/$file" | sizes) == "$(sizes < "$work/all")" ]] || fail "--split-icons changed $file"
    rm -rf "$work/x" && mkdir "$work/x"
    "$icotool" -x -o "$work/x" "$icon" 2> /dev/null
    declare -A seen=()
    while read -r index width height bits; do
      suffix=_${width}x$height
      (($(awk -v w="$width" -v h="$height" '$2 == w && $3 == h' "$work/all" | wc -l) > 1)) && suffix+=_${bits}bit
      # A second image of one size and depth: the name's next number.
      seen[$suffix]=$((${seen[$suffix]:-0} + 1))
      ((${seen[$suffix]} == 1)) || suffix+=_${seen[$suffix]}
      extracted="$work/x/${base}_${index}_${width}x${height}x$bits.png"
      if [[ ! -e $extracted ]]; then
        fail "icotool extracted no image $index of $file"
      elif [[ -e $split/$base$suffix.png ]]; then
        cmp -s "$extracted" "$split/$base$suffix.png" || fail "$base$suffix.png is not image $index of $file as stored"
      elif [[ -e $split/$base$suffix.bmp ]]; then
        mkdir -p "$work/kept" && cp "$extracted" "$work/kept/$name.$base$suffix.png"
        printf '%s\t%s\n' "$split/$base$suffix.bmp" "$work/kept/$name.$base$suffix.png" >> "$pairs"
      else
        fail "--split-icons wrote no $base$suffix.png or .bmp for image $index of $file ($width x $height, $bits bits)"
      fi
      checked=$((checked + 1))
    done < "$work/all"
  done
  # A bitmap image and icotool's PNG of it: the same pixels, transparency
  # included. Four at a time, each "AE file" on a line.
  tr '\n' '\0' < "$pairs" |
    xargs -0 -P 4 -n 1 sh -c 'a=${1%%	*} b=${1#*	}; n=$("$0" -metric AE "$a" "$b" null: 2>&1); echo "$n ${a##*/}"' "$compare" \
    > "$work/$name.ae"
  while read -r ae split_file; do
    [[ $ae == 0 ]] || fail "$split_file differs from icotool's image in $ae pixels"
  done < "$work/$name.ae"
  [[ $(wc -l < "$work/$name.ae") == $(wc -l < "$pairs") ]] || fail "compare did not answer for every bitmap image"
done
test_case=all
((checked > 0)) || fail "no image was checked"
finish "icon options against icotool: $checked images of ${#dlls[@]} DLLs"
