# shellcheck shell=bash
# sample_pictures.sh: what the package tests share. Source it; it defines
#
#   fail MESSAGE    counts a failure; `finish SUMMARY` ends the test with it
#   expect_sample_pictures SAMPLE FOLDER
#       FOLDER must hold exactly the pictures that SAMPLE's manifest (written
#       beside it by picx-sample as "offset kind size" lines) lists: as many
#       files, each named Img_<n>.png or Img_<n>.bmp after its kind, and the
#       same bytes as the stretches of SAMPLE that the manifest names.

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

finish() {
  if ((failures)); then
    echo "$failures failure(s)"
    exit 1
  fi
  echo "$1"
}

# One "kind sha256" line per picture, sorted.
picture_digests_of_manifest() {
  local sample=$1 offset kind size
  while read -r offset kind size; do
    printf '%s %s\n' "$kind" "$(tail -c +$((offset + 1)) "$sample" | head -c "$size" | sha256sum | cut -d' ' -f1)"
  done <"$(dirname "$sample")/sample-pictures.txt" | sort
}

picture_digests_of_folder() {
  local folder=$1 file name
  for file in "$folder"/*; do
    name=${file##*/}
    [[ $name =~ ^Img_[0-9]+\.(png|bmp)$ ]] || { printf 'misnamed %s\n' "$name"; continue; }
    printf '%s %s\n' "${BASH_REMATCH[1]}" "$(sha256sum <"$file" | cut -d' ' -f1)"
  done | sort
}

expect_sample_pictures() {
  local sample=$1 folder=$2 expected got
  expected=$(picture_digests_of_manifest "$sample")
  got=$(picture_digests_of_folder "$folder")
  if [[ -z $expected ]]; then
    fail "the manifest of $sample lists no pictures"
  elif [[ $got != "$expected" ]]; then
    fail "$folder does not hold the sample's pictures (< written, > expected):"$'\n'"$(diff <(echo "$got") <(echo "$expected"))"
  fi
}
