#!/usr/bin/env bash
# The Windows build's programs are what a user can run anywhere: PE files for the build's machine
# (pei-x86-64 or pei-i386) that import only DLLs every Windows has, none of the compiler's runtime.
#
# Usage: pe_imports.sh OBJDUMP FORMAT PROGRAM.exe...   Prints each program's imports; exits 1 when
# one is not a FORMAT file or imports a DLL outside the system's.
set -uo pipefail
objdump=${1:?usage: pe_imports.sh OBJDUMP FORMAT PROGRAM.exe...}
format=${2:?usage: pe_imports.sh OBJDUMP FORMAT PROGRAM.exe...}
shift 2
[ $# -gt 0 ] || { echo "pe_imports: no programs given" >&2; exit 2; }

# The system's own DLLs (compared without case) and its API sets.
system='^(kernel32|normaliz|user32|gdi32|advapi32|shell32|ole32|oleaut32|comctl32|comdlg32|shlwapi|winhttp|ws2_32|crypt32|bcrypt|secur32|msvcrt|ntdll|version|uxtheme|dwmapi|imm32|rpcrt4|api-ms-win-[a-z0-9-]+)\.dll$'
broken=0
for program in "$@"; do
  if ! "$objdump" -f "$program" 2>/dev/null | grep -q "file format $format\$"; then
    echo "BROKEN: $program is not a $format file"
    broken=1
    continue
  fi
  mapfile -t dlls < <("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p')
  echo "$program: ${dlls[*]}"
  for dll in "${dlls[@]}"; do
    if ! grep -qiE "$system" <<<"$dll"; then
      echo "BROKEN: $program imports $dll, which Windows does not have"
      broken=1
    fi
  done
done
exit $broken
