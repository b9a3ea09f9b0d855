#!/usr/bin/env bash
# Prints the one code block of a language in a section of README.md, as it
# stands; fails when the section holds none or more than one.
#   bash tools/readme-block.sh "Your first game" cpp >Maze.cpp
set -euo pipefail
cd "$(dirname "$0")/.."
section="${1:?usage: tools/readme-block.sh <section title> <language>}"
language="${2:?usage: tools/readme-block.sh <section title> <language>}"
awk -v title="## $section" -v fence="\`\`\`$language" '
  /^## / { section = ($0 == title) }
  inside && /^```/ { inside = 0; next }
  section && $0 == fence { inside = 1; found++; next }
  inside { print }
  END {
    if (found != 1) {
      print "README.md: " found + 0 " " fence " blocks in \"" substr(title, 4) "\"" > "/dev/stderr"
      exit 1
    }
  }
' README.md
