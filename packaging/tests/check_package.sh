#!/bin/sh
# Makes the Debian package of a release build and judges it as Debian does: lintian must
# report no error (its warnings are printed; packaging/README.md says why each one is left),
# the control fields must not bring back a dependency the program only probes, and they must
# name what the program needs to draw any text.
#
#   check_package.sh BUILD_DIR [CPACK]
set -eu

build=${1:?usage: check_package.sh BUILD_DIR [CPACK]}
cpack=${2:-cpack}

command -v lintian >/dev/null || { echo "check_package: lintian is not installed (apt-get install lintian)" >&2; exit 1; }

cd "$build"
rm -f velmor-lumo_*.deb
"$cpack" --config CPackConfig.cmake >cpack.log 2>&1 || { cat cpack.log >&2; echo "check_package: cpack failed" >&2; exit 1; }
set -- velmor-lumo_*.deb
[ -f "$1" ] || { echo "check_package: cpack made no package" >&2; exit 1; }
deb=$1

fail() {
    echo "check_package: $*" >&2
    exit 1
}

depends=$(dpkg-deb -f "$deb" Depends)
suggests=$(dpkg-deb -f "$deb" Suggests)
echo "$depends" | grep -q "libjack" && fail "Depends names JACK, which the program only probes: $depends"
echo "$suggests" | grep -q "libjack" || fail "Suggests does not name JACK: $suggests"
# Text is drawn only with fonts and fontconfig's configuration, which names their folders.
for needed in fontconfig-config fonts-liberation2 fonts-dejavu-core; do
    echo "$depends" | tr ',' '\n' | grep -qx "[[:space:]]*$needed\( (.*)\)\?[[:space:]]*" \
        || fail "Depends does not name $needed, without which no text is drawn: $depends"
done

# Both programs start from the package's own layout (no library is missing) and are stripped.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work"
for program in velmor-lumo velmor-make-filter; do
    missing=$(env -u LD_LIBRARY_PATH ldd "$work/usr/bin/$program" | grep "not found" || true)
    [ -z "$missing" ] || fail "$program misses libraries: $missing"
    file "$work/usr/bin/$program" | grep -q ", stripped" || fail "$program is not stripped"
done
env -u LD_LIBRARY_PATH ldd "$work/usr/bin/velmor-lumo" | grep -q "libjack" && fail "velmor-lumo links JACK"

echo "lintian $deb"
lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reports errors"
echo "$(basename "$deb"): $(du -k "$deb" | cut -f1) kB, installed $(dpkg-deb -f "$deb" Installed-Size) kB; lintian reports no error"
