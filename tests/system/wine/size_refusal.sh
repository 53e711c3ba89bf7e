#!/usr/bin/env bash
# A file that picx.exe cannot map whole must be refused with its size and the
# limit, before anything is made: Wine's address space holds no region of
# 2 GB, so the whole range from there to a byte set's largest length
# (2,147,483,639 bytes) is one that only the size refusal may answer.
#
# Sparse files of sizes in that range, into a folder that the console host
# makes: exit 1, the program's "cannot read" line and the size refusal, and
# the folder not left behind. (Before, these ran out of memory reading the
# file instead: exit 3 and empty folders.)
# Environment: PICX_EXE.
source "$(dirname "$0")/../testlib.sh"
source "$source_root/scripts/wine-env.sh"
wine_env_start --no-display
truncate -s 2147483639 "$work/probe" 2>/dev/null || skip "cannot make a sparse file of 2.1 GB in /tmp"
rm -f "$work/probe"

# SIZE and how it is said, rounded up.
while read -r size shown; do
  test_case="$size bytes"
  file=$work/file-$size.bin
  truncate -s "$size" "$file"
  run wine_exec 60 "$PICX_EXE" "$(wine_path "$file")" "$(wine_path "$work/out")"
  expect_status 1
  want="^picx: 无法读取文件：Z:.*\\\\file-$size\\.bin
picx: Z:.*\\\\file-$size\\.bin is $shown GB; picx reads files of up to [01]\\.[0-9] GB\$"
  [[ $(cat "$stdout" "$stderr") =~ $want ]] || fail "picx.exe said: $(cat "$stdout" "$stderr")"
  [[ ! -e $work/out ]] || fail "left behind: $(find "$work/out")"
  rm -rf "$file" "$work/out"
done <<'SIZES'
2000000000 2.0
2100000000 2.1
2147483639 2.2
SIZES

finish "files from 2.0 GB to a byte set's largest length: refused with their size and the limit, nothing made"
