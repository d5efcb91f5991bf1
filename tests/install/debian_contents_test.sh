#!/usr/bin/env bash
# Builds the Debian packages of a built tree and checks them without
# installing anything: lintian finds nothing at warning level or above, the
# libraries are registered by dpkg's ldconfig trigger alone (no maintainer
# scripts), saopt-run finds them through a relative run path and carries its
# example problems, and python3-saopt carries its dist-info.
# Exit status 77 (skipped) without cpack's Debian tools or lintian, or for a
# tree not configured for /usr.
#   tests/install/debian_contents_test.sh BUILD_DIR
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "$1" && pwd)
work=$build/tests/install/debian-contents
rm -rf "$work"
mkdir -p "$work"
# shellcheck source=tests/install/checks.sh
source "$here/checks.sh"

for tool in cpack dpkg-deb dpkg-shlibdeps lintian; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIPPED: $tool is not installed (scripts/install-deps all installs it)"
    exit 77
  fi
done
# Debian packages install under /usr; a tree configured for another prefix
# packages a layout (no multiarch directories) that lintian rightly rejects.
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
if [[ $prefix != /usr ]]; then
  echo "SKIPPED: the tree installs under $prefix; packages are built from a tree configured with -DCMAKE_INSTALL_PREFIX=/usr"
  exit 77
fi
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
deb() { find "$work/out" -maxdepth 1 -name "${1}_*.deb" -print -quit; }
for p in libsaopt0 libsaopt-dev saopt-run python3-saopt; do
  [[ -n $(deb "$p") ]] || fail "no package $p"
done

# Warnings count here (lintian's own note about running as root does not).
if ! lintian --fail-on warning --tag-display-limit 0 "$work"/out/*.deb >"$work/lintian.log" 2>&1; then
  grep -v 'root privileges' "$work/lintian.log" || true
  fail "lintian reports warnings"
fi
pass "lintian: no warnings"

control=$(dpkg-deb -I "$(deb libsaopt0)")
grep -Eq '^ +[0-9]+ bytes, +[0-9]+ lines +triggers' <<<"$control" || fail "libsaopt0 has no triggers file"
[[ "$(dpkg-deb --info "$(deb libsaopt0)" triggers)" == "activate-noawait ldconfig" ]] ||
  fail "libsaopt0's trigger is not activate-noawait ldconfig"
for script in preinst postinst prerm postrm; do
  if grep -Eq " $script\$" <<<"$control"; then fail "libsaopt0 has a $script script"; fi
done
pass "libsaopt0: the ldconfig trigger, no maintainer scripts"

dpkg-deb -x "$(deb saopt-run)" "$work/saopt-run"
runpath=$(readelf -d "$work/saopt-run/usr/bin/saopt-run" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
# shellcheck disable=SC2016 # $ORIGIN is the loader's
[[ $runpath == '$ORIGIN/../lib'* ]] || fail "saopt-run's run path is '$runpath'"
for f in three_bar/problem.toml three_bar/truss.sh rosen_suzuki/problem.toml slurm/job.sh \
  slurm/problem.toml; do
  [[ -f $work/saopt-run/usr/share/doc/saopt/examples/saopt-run/$f ]] ||
    fail "saopt-run lacks the example $f"
done
[[ -z $(dpkg-deb -c "$(deb libsaopt-dev)" | grep 'examples/saopt-run') ]] ||
  fail "libsaopt-dev still holds saopt-run's examples"
pass "saopt-run: run path $runpath, its example problems with the Slurm one"

dpkg-deb -x "$(deb python3-saopt)" "$work/python3-saopt"
site=$work/python3-saopt/usr/lib/python3/dist-packages
metadata=$site/saopt-$version.dist-info/METADATA
[[ -f $metadata ]] || fail "python3-saopt has no saopt-$version.dist-info"
grep -qx "Name: saopt" "$metadata" && grep -qx "Version: $version" "$metadata" ||
  fail "python3-saopt's METADATA does not name saopt $version"
[[ -f $site/saopt/_installed.py ]] || fail "python3-saopt does not say where its libraries are"
pass "python3-saopt: dist-info of saopt $version"
echo "Debian package contents: all checks passed"
