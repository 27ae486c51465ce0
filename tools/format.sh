#!/usr/bin/env bash
# Formats the project's C++ as the repository's .clang-format says:
#   tools/format.sh           rewrites every file that is off
#   tools/format.sh --check   changes nothing; lists the files that are off
#                             and fails if there are any
# clang-format 14, Debian 12's (tools/setup.sh installs it): other versions
# lay out some constructs differently, so the check would flap between them.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"

check=0
case "${1:-}" in
  "") ;;
  --check) check=1 ;;
  *)
    echo "usage: tools/format.sh [--check]" >&2
    exit 2
    ;;
esac

clang_format=${CLANG_FORMAT:-clang-format-14}
if ! command -v "$clang_format" >/dev/null; then
  echo "format: $clang_format not found; bash tools/setup.sh installs it" >&2
  exit 2
fi

mapfile -t files < <(find bytes id3 formats catalogue settings interface win32 tools tests bench \
  -type f \( -name '*.cpp' -o -name '*.h' \) | sort)

if [ "$check" -eq 0 ]; then
  "$clang_format" -i "${files[@]}"
  exit 0
fi

off=()
for file in "${files[@]}"; do
  "$clang_format" --dry-run --Werror "$file" >/dev/null 2>&1 || off+=("$file")
done
if [ ${#off[@]} -ne 0 ]; then
  echo "format: ${#off[@]} of ${#files[@]} C++ files are not as .clang-format lays them out:" >&2
  printf '  %s\n' "${off[@]}" >&2
  echo "format: bash tools/format.sh rewrites them" >&2
  exit 1
fi
