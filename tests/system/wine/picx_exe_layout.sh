#!/usr/bin/env bash
# Checks the layout of picx.exe without running it: a 32-bit GUI executable,
# large-address-aware, entered at the launcher, importing by name exactly the
# Windows functions the launcher calls and nothing else (so no C run-time
# library), with the program image byte for byte at the very start of a .data
# section that is readable, writable and executable: what the launcher
# needs of its own executable to find and run the image on any Windows.
# Environment: PICX_EXE, PICX_PROGRAM_IMAGE, PICX_OBJDUMP, PICX_NM.
source "$(dirname "$0")/../testlib.sh"
exe=$PICX_EXE image=$PICX_PROGRAM_IMAGE

u16() { od -An -tu2 -j "$1" -N2 "$exe" | tr -d ' '; }
u32() { od -An -tu4 -j "$1" -N4 "$exe" | tr -d ' '; }

pe=$(u32 60)
[[ $(od -An -c -j "$pe" -N4 "$exe" | tr -d ' ') == 'PE\0\0' ]] || die "not a PE file"
machine=$(u16 $((pe + 4)))
sections=$(u16 $((pe + 6)))
optional_size=$(u16 $((pe + 20)))
characteristics=$(u16 $((pe + 22)))
optional=$((pe + 24))
entry=$(u32 $((optional + 16)))
image_base=$(u32 $((optional + 28)))
subsystem=$(u16 $((optional + 68)))

((machine == 0x14c)) || fail "machine is $(printf 0x%x "$machine"), not i386"
((subsystem == 2)) || fail "subsystem is $subsystem, not the Windows GUI (2)"
((characteristics & 0x20)) || fail "not marked large-address-aware"

launcher_entry=$("$PICX_NM" "$exe" | awk '$3 == "_launcher_entry" { print $1 }')
if [[ -z $launcher_entry ]]; then
  fail "no symbol _launcher_entry in picx.exe"
elif ((entry + image_base != 16#$launcher_entry)); then
  fail "entry point $(printf 0x%x $((entry + image_base))) is not _launcher_entry (0x$launcher_entry)"
fi

# The .data section's header: size in memory, place in the file, flags.
data_found=0
for ((i = 0; i < sections; i++)); do
  header=$((optional + optional_size + 40 * i))
  name=$(dd if="$exe" bs=1 skip="$header" count=8 status=none | tr -d '\0')
  [[ $name == .data ]] || continue
  data_found=1
  virtual_size=$(u32 $((header + 8)))
  raw_offset=$(u32 $((header + 20)))
  flags=$(u32 $((header + 36)))
  # IMAGE_SCN_MEM_EXECUTE | IMAGE_SCN_MEM_READ | IMAGE_SCN_MEM_WRITE
  (((flags & 0xE0000000) == 0xE0000000)) || fail ".data flags $(printf 0x%08x "$flags") lack read, write or execute"
  size=$(stat -c %s "$image")
  ((virtual_size >= size)) || fail ".data holds $virtual_size bytes, the image $size"
  cmp -s -n "$size" -i "$raw_offset:0" "$exe" "$image" || fail "the first $size bytes of .data are not the program image"
done
((data_found)) || fail "no .data section"

# Every import, as dll:function, against the launcher's list.
imports=$("$PICX_OBJDUMP" -p "$exe" | awk '
  /DLL Name:/ { dll = tolower($3); next }
  dll != "" && NF == 3 && $1 ~ /^[0-9a-f]+$/ && $2 ~ /^[0-9]+$/ { print dll ":" $3 }
  /^$/ { dll = "" }' | sort)
expected=$(sort <<'LIST'
kernel32.dll:GetModuleFileNameW
kernel32.dll:LoadLibraryW
kernel32.dll:GetProcAddress
kernel32.dll:FreeLibrary
kernel32.dll:lstrcatW
kernel32.dll:lstrlenW
kernel32.dll:ExitProcess
advapi32.dll:RegOpenKeyExW
advapi32.dll:RegQueryValueExW
advapi32.dll:RegCloseKey
user32.dll:MessageBoxW
LIST
)
if [[ $imports != "$expected" ]]; then
  fail "imports differ from the launcher's list (< found, > expected):"
  diff <(echo "$imports") <(echo "$expected") | grep '^[<>]' | sed 's/^/    /' || true
fi

finish "picx.exe: GUI, large-address-aware, entered at the launcher, 11 imports, image at the start of an RWX .data"
