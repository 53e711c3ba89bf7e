# shellcheck shell=bash
# sample_pictures.sh: for the tests that extract a file of the sample maker
# (picx-sample). Source it after testlib.sh; it defines
#
#   expect_sample_pictures SAMPLE FOLDER [MANIFEST]
#       FOLDER must hold exactly the pictures that the manifest lists
#       ("offset kind size" lines, as picx-sample --manifest writes them;
#       by default sample-pictures.txt beside SAMPLE): as many files, each
#       named Img_<n>.png or Img_<n>.bmp after its kind, and the same bytes
#       as the stretches of SAMPLE that the manifest names.

# One "kind sha256" line per picture, sorted.
picture_digests_of_manifest() {
  local sample=$1 manifest=$2 offset kind size
  while read -r offset kind size; do
    printf '%s %s\n' "$kind" "$(tail -c +$((offset + 1)) "$sample" | head -c "$size" | sha256sum | cut -d' ' -f1)"
  done <"$manifest" | sort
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
  local sample=$1 folder=$2 manifest=${3:-$(dirname "$1")/sample-pictures.txt} expected got
  expected=$(picture_digests_of_manifest "$sample" "$manifest")
  got=$(picture_digests_of_folder "$folder")
  if [[ -z $expected ]]; then
    fail "the manifest of $sample lists no pictures"
  elif [[ $got != "$expected" ]]; then
    fail "$folder does not hold the sample's pictures (< written, > expected):"$'\n'"$(diff <(echo "$got") <(echo "$expected"))"
  fi
}
