#!/usr/bin/env bash
# Runs .ci/check-deb on small packages built here: a complete one passes, and each one
# that lacks a program or a manual page, has a program that cannot be run, or does not
# depend on libzip fails. Usage: package_check_test.sh SOURCE_DIR
set -euo pipefail
check="$1/.ci/check-deb"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Builds $work/NAME.deb from a tree with the four files, less the one named in $2
# ("none" for a whole tree), with fcomp's mode $3 and the Depends field $4.
build() {
  local name=$1 leave=$2 mode=$3 depends=$4 root="$work/$1"
  mkdir -p "$root/DEBIAN" "$root/usr/bin" "$root/usr/share/man/man1"
  printf 'Package: fcomp\nVersion: 1.0\nArchitecture: all\nMaintainer: test\nDescription: test\n' \
    >"$root/DEBIAN/control"
  [ -n "$depends" ] && echo "Depends: $depends" >>"$root/DEBIAN/control"
  for file in usr/bin/fcomp usr/bin/pkunzip usr/share/man/man1/fcomp.1 usr/share/man/man1/pkunzip.1; do
    [ "$file" = "$leave" ] && continue
    echo "$file" >"$root/$file"
    case $file in usr/bin/*) chmod 755 "$root/$file" ;; *) chmod 644 "$root/$file" ;; esac
  done
  [ -e "$root/usr/bin/fcomp" ] && chmod "$mode" "$root/usr/bin/fcomp"
  dpkg-deb --root-owner-group --build "$root" "$work/$name.deb" >/dev/null
}

failures=0
expect() {
  local want=$1 name=$2 got=0
  bash "$check" "$work/$name.deb" >"$work/$name.log" 2>&1 || got=$?
  if { [ "$want" = pass ] && [ "$got" -ne 0 ]; } || { [ "$want" = fail ] && [ "$got" -eq 0 ]; }; then
    echo "FAIL: $name: expected check-deb to $want, exit code $got:"
    cat "$work/$name.log"
    failures=$((failures + 1))
  fi
}

build complete none 755 "libc6 (>= 2.34), libzip4 (>= 1.7.0)"
expect pass complete
build no-fcomp usr/bin/fcomp 755 "libzip4"
expect fail no-fcomp
build no-pkunzip usr/bin/pkunzip 755 "libzip4"
expect fail no-pkunzip
build no-fcomp-page usr/share/man/man1/fcomp.1 755 "libzip4"
expect fail no-fcomp-page
build no-pkunzip-page usr/share/man/man1/pkunzip.1 755 "libzip4"
expect fail no-pkunzip-page
build fcomp-not-executable none 644 "libzip4"
expect fail fcomp-not-executable
build no-depends none 755 ""
expect fail no-depends
build other-depends none 755 "libc6, zip"
expect fail other-depends
[ "$failures" -eq 0 ] && echo "check-deb: 8 packages judged as expected"
exit "$failures"
