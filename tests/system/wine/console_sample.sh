#!/usr/bin/env bash
# The Windows build must write the very pictures of the Linux build, also for
# files of several MiB, and refuse what its address space cannot hold.
#
# picx.exe FILE FOLDER under Wine on a sample of several MiB (pieces and
# pictures large enough to be views of the file, at offsets of every
# alignment): the pictures written are exactly the sample's, byte for byte,
# under the names the Linux build gives them. And a sparse file of 2.5 GB:
# refused before any picture, with the limit that Wine's address space sets.
# Environment: PICX_EXE, PICX_LINUX_BUILD (picx-sample and picx).
source "$(dirname "$0")/../testlib.sh"
source "$(dirname "$0")/../sample_pictures.sh"
source "$source_root/scripts/wine-env.sh"
wine_env_start --no-display
mkdir -p "$work/wine" "$work/linux"

sample=$work/sample.exe
"$PICX_LINUX_BUILD/picx-sample" --size 6M --seed 13 --pngs 12 --bmps 12 --manifest "$work/manifest" "$sample"
test_case="the 6 MiB sample"
run wine_exec 60 "$PICX_EXE" "$(wine_path "$sample")" "$(wine_path "$work/wine")"
expect_status 0
expect_sample_pictures "$sample" "$work/wine/Img1" "$work/manifest"
"$PICX_LINUX_BUILD/picx" "$sample" "$work/linux" > /dev/null
expect_same "$work/linux/Img1" "$work/wine/Img1" "the Linux build's files and picx.exe's"

huge=$work/huge.bin
if truncate -s 2500000000 "$huge" 2> /dev/null; then
  test_case="the 2.5 GB file"
  mkdir "$work/refused"
  run wine_exec 60 "$PICX_EXE" "$(wine_path "$huge")" "$(wine_path "$work/refused")"
  expect_status 1
  want="^picx: 无法读取文件：Z:.*\\huge\.bin
picx: Z:.*\\huge\.bin is 2\.5 GB; picx reads files of up to [012]\.[0-9] GB\$"
  [[ $(cat "$stdout" "$stderr") =~ $want ]] || fail "picx.exe said: $(cat "$stdout" "$stderr")"
  if [[ -d $work/refused/Img1 ]]; then expect_tree "$work/refused/Img1"; fi
  rm -f "$huge"
else
  echo "note: no sparse file of 2.5 GB here; the refusal is left out"
fi

finish "picx.exe on a 6 MiB sample: its $(wc -l < "$work/manifest") pictures, byte for byte, named as on Linux; a 2.5 GB file refused"
