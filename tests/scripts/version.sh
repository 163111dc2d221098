#!/usr/bin/env bash
# The build's one version: what each program's --version prints, and what cmake/Version.cmake
# makes of a source tree (a checkout, a changed checkout, a tarball, a tarball inside another
# repository).
#   version.sh SOURCE_DIR VERSION_DIR BASE_VERSION KREDIT KREDIT_CLI KRV_EMULATOR
set -uo pipefail
src=$1 version_dir=$2 base=$3
shift 3
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# 1. The three programs print "NAME VERSION" with the version this build wrote, and exit 0. The
#    editor answers before its window system starts: no display is needed.
built=$(sed -n 's/^set(KREDIT_VERSION "\(.*\)")$/\1/p' "$version_dir/version.cmake")
[ -n "$built" ] || fail "no KREDIT_VERSION in $version_dir/version.cmake"
case $built in "$base" | "$base"+git*) ;; *) fail "the build's version \"$built\" does not start with $base" ;; esac
for program in "$@"; do
  name=$(basename "$program")
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 "$program" --version 2>&1)
  rc=$?
  [ $rc -eq 0 ] || fail "$name --version exited with $rc: $out"
  [ "$out" = "$name $built" ] || fail "$name --version printed \"$out\", expected \"$name $built\""
done

# 2. cmake/Version.cmake on source trees made here.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
version_of() { # TREE [CMAKE OPTIONS] -> the version Version.cmake writes for it
  local tree=$1
  shift
  rm -rf "$tmp/out"
  cmake -DKREDIT_SOURCE_DIR="$tree" -DKREDIT_BASE_VERSION="$base" -DKREDIT_VERSION_DIR="$tmp/out" "$@" \
    -P "$src/cmake/Version.cmake" >/dev/null || return 1
  sed -n 's/^set(KREDIT_VERSION "\(.*\)")$/\1/p' "$tmp/out/version.cmake"
}
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@t.example GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@t.example
export GIT_COMMITTER_DATE="2025-03-15T01:30:00+0200" GIT_AUTHOR_DATE="2025-03-15T01:30:00+0200"
git init -q "$tmp/checkout"
printf 'project(x)\n' >"$tmp/checkout/CMakeLists.txt"
git -C "$tmp/checkout" add -A && git -C "$tmp/checkout" commit -qm one
hash=$(git -C "$tmp/checkout" rev-parse --short HEAD)
mkdir -p "$tmp/tarball" "$tmp/outer/tree"
git -C "$tmp/checkout" archive HEAD | tar -x -C "$tmp/tarball"
git -C "$tmp/checkout" archive HEAD | tar -x -C "$tmp/outer/tree"
git init -q "$tmp/outer" && git -C "$tmp/outer" add -A && git -C "$tmp/outer" commit -qm outer

check() { # DESCRIPTION TREE EXPECTED [CMAKE OPTIONS]
  local what=$1 tree=$2 expected=$3 got
  shift 3
  got=$(version_of "$tree" "$@") || { fail "$what: Version.cmake failed"; return; }
  [ "$got" = "$expected" ] || fail "$what: \"$got\", expected \"$expected\""
}
# The commit's date is taken in UTC: 01:30 at +0200 on the 15th is the 14th, whatever the zone
# of the machine (Tokyo's is the 15th).
export TZ=Asia/Tokyo
check "a clean checkout" "$tmp/checkout" "$base+git20250314.$hash"
touch "$tmp/checkout/CMakeLists.txt"
check "a checkout with a file only touched" "$tmp/checkout" "$base+git20250314.$hash"
printf 'project(y)\n' >"$tmp/checkout/CMakeLists.txt"
check "a checkout with a changed file" "$tmp/checkout" "$base+git20250314.$hash.dirty"
printf 'new\n' >"$tmp/checkout/untracked.txt"
git -C "$tmp/checkout" checkout -q CMakeLists.txt
check "a checkout with an untracked file" "$tmp/checkout" "$base+git20250314.$hash"
check "a tarball" "$tmp/tarball" "$base"
check "a tarball inside another repository" "$tmp/outer/tree" "$base"
check "a checkout, git missing" "$tmp/checkout" "$base" -DGIT_EXECUTABLE=/nonexistent/git

[ $failures -eq 0 ] && echo "version: all checks passed"
exit $((failures > 0))
