#!/usr/bin/env bash
# The stages of scripts/test (scripts/lib/stages.sh) with fake stages, a fake
# scripts/install-deps and a small CTest project:
#  - a stage that exits 77 is reported as skipped with its reason, never passed;
#  - under CI=true a skip fails the run when this machine can install what the
#    stage needs, and not when it cannot;
#  - SAOPT_TEST_SKIP skips a stage without running it, reported like any skip;
#  - a stage needing a package that scripts/install-deps does not install fails;
#  - CTest's skipped tests (by return code, by regular expression, disabled)
#    are counted as skipped, by name, and fall under the CI rule unless they
#    are declared as not applicable to their tree;
# then scripts/test itself with every stage switched off: each one reported
# skipped, and under CI=true the run fails.
#   tests/install/stages_test.sh
# shellcheck disable=SC2317 # the fake stages are called through eval
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/saopt-stages.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# A package this machine has (dpkg's own), and one it cannot install.
have=dpkg
lack=saopt-no-such-package
cat >"$work/install-deps" <<EOF
#!/bin/sh
[ "\$1" = list ] && printf '%s\n' $have $lack
EOF
chmod +x "$work/install-deps"

# A CTest project: one test passes, one is skipped by its return code, one by a
# regular expression, one is disabled; with FAILING=ON one more fails.
mkdir -p "$work/project"
cat >"$work/project/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(fake NONE)
enable_testing()
add_test(NAME passes COMMAND sh -c "exit 0")
add_test(NAME skips_by_code COMMAND sh -c "exit 77")
set_tests_properties(skips_by_code PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME skips_by_output COMMAND sh -c "echo native tree not built")
set_tests_properties(skips_by_output PROPERTIES SKIP_REGULAR_EXPRESSION "native tree not built")
add_test(NAME disabled COMMAND sh -c "exit 0")
set_tests_properties(disabled PROPERTIES DISABLED ON)
if(FAILING)
  add_test(NAME fails COMMAND sh -c "exit 1")
endif()
EOF

# Fake stages, called through eval.
passes() { echo "all good"; }
fails() { echo "broken"; return 3; }
skips() { echo "SKIPPED: $1"; return 77; }
writes() { touch "$work/ran"; }
ctest_of() {  # ctest_of <stage> <ON|OFF>: the project's tests, counted
  cmake -S "$work/project" -B "$work/project/build-$2" -DFAILING="$2" >/dev/null || return 1
  ctest --test-dir "$work/project/build-$2" >"$work/project/ctest-$2.log" 2>&1
  local status=$?
  stage_ctest_counts "$1" "$work/project/ctest-$2.log"
  return "$status"
}

# scenario <label> <expected status> <CI> <SAOPT_TEST_SKIP> <stage commands...>:
# runs the stages in a shell of their own, then their summary; the closing
# lines are left in $work/out.
scenario() {
  local label=$1 want=$2 ci=$3 off=$4 status
  shift 4
  (
    export CI=$ci SAOPT_TEST_SKIP=$off SAOPT_INSTALL_DEPS=$work/install-deps
    export SAOPT_STAGE_LOGS=$work/logs
    # shellcheck source=scripts/lib/stages.sh
    source "$root/scripts/lib/stages.sh"
    local line
    for line in "$@"; do eval "$line"; done
    stage_summary
  ) >"$work/out" 2>&1
  status=$?
  if { [[ $want == 0 ]] && ((status != 0)); } || { [[ $want != 0 ]] && ((status == 0)); }; then
    fail "$label: exit status $status, expected $([[ $want == 0 ]] && echo 0 || echo nonzero)"
    cat "$work/out" >&2
  fi
}
expect() {  # expect <label> <line>: the line is among the closing lines
  grep -qxF -- "$2" "$work/out" || { fail "$1: no line '$2' in:"; cat "$work/out" >&2; }
}
refute() {  # refute <label> <extended regex>
  ! grep -qE -- "$2" "$work/out" || { fail "$1: unexpected '$2' in:"; cat "$work/out" >&2; }
}

# Each status counted once; a skip is never a pass.
scenario "mixed" 1 "" "" \
  "stage one '' passes" "stage two '' fails" "stage three '$have' skips 'no widget here'" \
  "stage four '$lack' skips 'no gadget here'" \
  "stage five '' sh -c 'echo \"SKIPPED: a program, not a function\"; exit 77'"
expect "mixed" "==> stages: 1 passed, 1 failed, 3 skipped"
expect "mixed" "==>   skipped: five (a program, not a function)"
expect "mixed" "==>   failed: two"
expect "mixed" "==>   skipped: three (no widget here)"
expect "mixed" "==>   skipped: four (no gadget here)"
expect "mixed" "==> FAILED: two (exit status 3)"

scenario "a program alone" 0 "" "" "stage six '' sh -c 'echo \"SKIPPED: by itself\"; exit 77'"
expect "a program alone" "==>   skipped: six (by itself)"

# The CI rule: a skip of what this machine can install fails the run; one of a
# stage whose packages cannot be installed here does not.
for ci in "" false true; do
  scenario "installable skip, CI=$ci" "$([[ $ci == true ]] && echo 1 || echo 0)" "$ci" "" \
    "stage one '' passes" "stage three '$have' skips 'no widget here'"
  expect "installable skip, CI=$ci" "==> stages: 1 passed, 0 failed, 1 skipped"
  if [[ $ci == true ]]; then
    expect "installable skip, CI=true" "==>   three"
  else
    refute "installable skip, CI=$ci" "^==> CI:"
  fi
  scenario "uninstallable skip, CI=$ci" 0 "$ci" "" \
    "stage one '' passes" "stage four '$lack $have' skips 'no gadget here'"
  expect "uninstallable skip, CI=$ci" "==>   skipped: four (no gadget here)"
  refute "uninstallable skip, CI=$ci" "^==> CI:"
done

# Switched off: not run, reported skipped, and a CI failure.
rm -f "$work/ran"
scenario "switched off" 0 "" "one thr*" "stage one '' writes" "stage three '$have' passes" \
  "stage four '' passes"
[[ ! -e $work/ran ]] || fail "a stage in SAOPT_TEST_SKIP ran"
expect "switched off" "==> stages: 1 passed, 0 failed, 2 skipped"
expect "switched off" "==>   skipped: one (one is in SAOPT_TEST_SKIP)"
expect "switched off" "==>   skipped: three (three is in SAOPT_TEST_SKIP)"
scenario "switched off, CI=true" 1 true "one" "stage one '' writes" "stage four '' passes"
expect "switched off, CI=true" "==>   one"

# A package that scripts/install-deps does not install is a fault of the stage.
rm -f "$work/ran"
scenario "unlisted package" 1 "" "" "stage one 'libunheard-of-dev' writes"
[[ ! -e $work/ran ]] || fail "a stage with an unlisted package ran"
expect "unlisted package" "==> stages: 0 passed, 1 failed, 0 skipped"
expect "unlisted package" "stage one needs libunheard-of-dev, which scripts/install-deps does not install"

# CTest's skips: counted as skipped by name, not as passed.
scenario "ctest" 1 "" "" "stage tree '$have' ctest_of tree ON"
expect "ctest" "==> tests: 1 passed, 1 failed, 3 skipped"
expect "ctest" "==>   skipped: tree: skips_by_code"
expect "ctest" "==>   skipped: tree: skips_by_output"
expect "ctest" "==>   skipped: tree: disabled"
expect "ctest" "==>   failed: tree"
expect "ctest" "==>   failed: tree: fails (Failed)"
scenario "ctest skips" 0 "" "" "stage tree '$have' ctest_of tree OFF"
expect "ctest skips" "==> tests: 1 passed, 0 failed, 3 skipped"
expect "ctest skips" "==> stages: 1 passed, 0 failed, 0 skipped"
scenario "ctest skips, CI=true" 1 true "" "stage tree '$have' ctest_of tree OFF"
expect "ctest skips, CI=true" "==>   tree: skips_by_code"
scenario "ctest skips in an uninstallable tree, CI=true" 0 true "" "stage tree '$lack' ctest_of tree OFF"
# Tests that cannot apply to a tree: reported with the reason, no CI failure;
# the others still are one.
scenario "inapplicable ctest skips, CI=true" 0 true "" \
  "stage_not_applicable 'tree: skips_by_*' 'not on this platform'" \
  "stage_not_applicable 'tree: disabled' 'disabled here'" "stage tree '$have' ctest_of tree OFF"
expect "inapplicable ctest skips, CI=true" "==> tests: 1 passed, 0 failed, 3 skipped"
expect "inapplicable ctest skips, CI=true" "==>   skipped: tree: skips_by_code (does not apply: not on this platform)"
expect "inapplicable ctest skips, CI=true" "==>   skipped: tree: disabled (does not apply: disabled here)"
scenario "one inapplicable ctest skip, CI=true" 1 true "" \
  "stage_not_applicable 'tree: skips_by_code' 'not on this platform'" "stage tree '$have' ctest_of tree OFF"
expect "one inapplicable ctest skip, CI=true" "==>   tree: skips_by_output"
refute "one inapplicable ctest skip, CI=true" "^==>   tree: skips_by_code"
scenario "inapplicable in another tree, CI=true" 1 true "" \
  "stage_not_applicable 'other: *' 'not there'" "stage tree '$have' ctest_of tree OFF"
expect "inapplicable in another tree, CI=true" "==>   tree: skips_by_code"

# scripts/test itself, every stage switched off.
for ci in "" true; do
  SAOPT_TEST_SKIP='*' SAOPT_STAGE_LOGS=$work/logs-test CI=$ci "$root/scripts/test" >"$work/out" 2>&1
  status=$?
  mapfile -t names < <(sed -n 's/^==> \([a-z0-9-]*\)$/\1/p' "$work/out")
  ((${#names[@]} >= 10)) || fail "scripts/test: only ${#names[@]} stages: ${names[*]}"
  for name in "${names[@]}"; do
    expect "scripts/test, CI=$ci" "==>   skipped: $name ($name is in SAOPT_TEST_SKIP)"
  done
  expect "scripts/test, CI=$ci" "==> stages: 0 passed, 0 failed, ${#names[@]} skipped"
  expect "scripts/test, CI=$ci" "==> tests: 0 passed, 0 failed, 0 skipped"
  if [[ $ci == true ]]; then
    ((status != 0)) || fail "scripts/test under CI=true with every stage skipped: exit status 0"
    expect "scripts/test, CI=true" "==>   deps"
  else
    ((status == 0)) || { fail "scripts/test with every stage skipped: exit status $status"; cat "$work/out" >&2; }
  fi
done

((failures == 0)) && echo "stages: all checks passed"
exit $((failures > 0))
