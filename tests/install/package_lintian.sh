#!/usr/bin/env bash
# Makes the Debian package into a temporary folder and checks it with lintian:
# no error and no warning, the copyright file and the changelog where Debian
# looks for them, and a changelog whose top entry is the package's version.
# Usage: package_lintian.sh CPACK BUILD_DIR
# Exits with 77 (skipped) when lintian or dpkg-deb is not installed, except
# under continuous integration (CI set), where the package must be checked.
set -euo pipefail
cpack=$1 build=$2

for tool in lintian dpkg-deb; do
    if ! command -v "$tool" >/dev/null; then
        if [[ -n ${CI:-} ]]; then
            echo "FAIL: $tool is not installed (scripts/install-deps installs it)" >&2
            exit 1
        fi
        echo "SKIP: $tool is not installed (scripts/install-deps installs it); package not checked"
        exit 77
    fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

"$cpack" --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack"; }
debs=("$work"/*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "cpack made ${#debs[@]} packages, not one"
deb=${debs[0]}
echo "package: $(basename "$deb")"

# Where Debian looks for the copyright file and the changelog.
files=$(dpkg-deb --contents "$deb" | awk '{ print $NF }' | sed 's|^\./|/|')
doc=/usr/share/doc/$(dpkg-deb --field "$deb" Package)
for f in "$doc/copyright" "$doc/changelog.Debian.gz"; do
    grep -qxF "$f" <<<"$files" || fail "$f is not in the package"
done

# The changelog's top entry names the version the package carries.
dpkg-deb --extract "$deb" "$work/root"
version=$(dpkg-deb --field "$deb" Version)
top=$(gzip -dc "$work/root$doc/changelog.Debian.gz" | head -n 1)
[[ $top =~ ^[a-z0-9.+-]+\ \(([^\)]+)\) ]] || fail "changelog top line unreadable: $top"
[[ ${BASH_REMATCH[1]} == "$version" ]] ||
    fail "changelog top entry is ${BASH_REMATCH[1]}, the package is $version"

# Every finding is shown; errors and warnings fail. The one warning tolerated
# is a program without a manual page, and only while the package carries no
# manual page at all: once the first one is installed, every program needs one.
lintian_status=0
lintian --info --pedantic --show-overrides --fail-on none "$deb" >"$work/lintian.log" 2>&1 ||
    lintian_status=$?
cat "$work/lintian.log"
((lintian_status == 0)) || fail "lintian itself failed (exit status $lintian_status)"
findings=$(grep -E '^[EW]: ' "$work/lintian.log" || true)
if ! grep -q '^/usr/share/man/' <<<"$files"; then
    tolerated=$(grep -E '^W: [^ ]+ no-manual-page ' <<<"$findings" || true)
    if [[ -n $tolerated ]]; then
        echo "tolerated while the package has no manual pages:"
        echo "$tolerated"
        findings=$(grep -vE '^W: [^ ]+ no-manual-page ' <<<"$findings" || true)
    fi
fi
[[ -z $findings ]] || fail "lintian errors or warnings:"$'\n'"$findings"
echo "lintian: no errors or warnings"
