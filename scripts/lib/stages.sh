# shellcheck shell=bash
# The stages of scripts/test (sourced). A stage is a command whose exit status
# says how it went: 0 passed, 77 skipped (the reason on a line holding
# "SKIPPED"), anything else failed. A stage names the Debian packages it needs;
# all of them must be ones that scripts/install-deps installs. Trees add the
# results of their CTest tests, where a skip (SKIP_RETURN_CODE) is a skip too.
#   stage <name> "<packages>" <command...>
#   stage_ctest_counts <stage> <ctest log>
#   stage_not_applicable "<stage>: <test pattern>" "<why>"
#                       tests that can never run in that tree (not for want
#                       of anything this machine could install): their skips
#                       are still reported, with the reason, but are no CI failure
#   stage_summary       the closing lines; nonzero when anything failed, or when
#                       CI=true and a stage or test was skipped although this
#                       machine can install the packages of its stage
# SAOPT_TEST_SKIP="<name or pattern> ..." skips those stages (reported, and a
# failure under CI=true like any other skip that this machine could have run).
# SAOPT_INSTALL_DEPS and SAOPT_STAGE_LOGS (build/stages) are for its self-test.

stage_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
: "${SAOPT_INSTALL_DEPS:=$stage_root/scripts/install-deps}"
: "${SAOPT_STAGE_LOGS:=$stage_root/build/stages}"
stage_skip_code=77

stage_passed=()
stage_failed=()
stage_skipped=()
declare -A stage_needs=() stage_reason=()
tests_passed=0
tests_failed=0
tests_failed_names=()   # "<stage>: <test> (<how>)"
tests_skipped=()        # "<stage>: <test>"
tests_skipped_stage=()  # the stage of each, for the CI rule
tests_skipped_why=()    # why it cannot apply to its tree, or empty
declare -A stage_inapplicable=()
stage_listed=""         # what scripts/install-deps installs, read once

# stage_unlisted <packages...>: prints those that scripts/install-deps does not
# install (after stage_read_list).
stage_read_list() {
  [[ -n $stage_listed ]] || stage_listed=$("$SAOPT_INSTALL_DEPS" list)
}
stage_unlisted() {
  local p missing=()
  for p in "$@"; do
    grep -qxF -- "$p" <<<"$stage_listed" || missing+=("$p")
  done
  ((${#missing[@]} == 0)) || echo "${missing[*]}"
}

# stage_installable <packages...>: each is installed, or apt has a candidate for it.
stage_installable() {
  local p
  for p in "$@"; do
    [[ "$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null)" == installed ]] && continue
    apt-cache policy "$p" 2>/dev/null | grep -q '^ *Candidate: [^(]' || return 1
  done
}

stage_not_applicable() { stage_inapplicable[$1]=$2; }

stage_why_not_applicable() {  # stage_why_not_applicable "<stage>: <test>"
  local pattern
  for pattern in "${!stage_inapplicable[@]}"; do
    # shellcheck disable=SC2053 # a pattern
    [[ $1 == $pattern ]] && { echo "${stage_inapplicable[$pattern]}"; return; }
  done
}

stage_switched_off() {  # stage_switched_off <name>: matches a pattern of SAOPT_TEST_SKIP
  local - s
  set -f  # the patterns are words, not file names
  for s in ${SAOPT_TEST_SKIP:-}; do
    # shellcheck disable=SC2053 # a pattern
    [[ $1 == $s ]] && return 0
  done
  return 1
}

stage() {  # stage <name> "<packages>" <command...>
  local name=$1 needs=$2 status=0 unlisted log
  shift 2
  stage_needs[$name]=$needs
  echo "==> $name"
  mkdir -p "$SAOPT_STAGE_LOGS"
  log=$SAOPT_STAGE_LOGS/$name.log
  # shellcheck disable=SC2086 # the packages are words
  if stage_switched_off "$name"; then
    echo "SKIPPED: $name is in SAOPT_TEST_SKIP" >"$log"
    status=$stage_skip_code
  elif ! stage_read_list; then
    echo "stage $name: $SAOPT_INSTALL_DEPS list failed" | tee "$log"
    status=1
  elif unlisted=$(stage_unlisted $needs) && [[ -n $unlisted ]]; then
    echo "stage $name needs $unlisted, which scripts/install-deps does not install" | tee "$log"
    status=1
  else
    # The stage's output goes to the terminal as it comes, and to its log for
    # the reason of a skip. A daemon that a stage leaves running with the
    # output open must not hold the run: tee gets ten seconds to finish.
    local out tee_pid i
    exec {out}> >(tee "$log")
    tee_pid=$!
    "$@" >&"$out" 2>&1 || status=$?
    exec {out}>&-
    for ((i = 0; i < 100; ++i)); do
      kill -0 "$tee_pid" 2>/dev/null || break
      sleep 0.1
    done
  fi
  case $status in
    0) stage_passed+=("$name") ;;
    "$stage_skip_code")
      stage_skipped+=("$name")
      stage_reason[$name]=$(grep SKIPPED "$log" | tail -n 1 | sed 's/^SKIPPED: //' || true)
      : "${stage_reason[$name]:=exit status $stage_skip_code}"
      echo "==> SKIPPED: $name" ;;
    *)
      stage_failed+=("$name")
      echo "==> FAILED: $name (exit status $status)" ;;
  esac
  return 0
}

# stage_ctest_counts <stage> <ctest log>: adds the tests of one ctest run. CTest's
# own count takes skipped tests for passed ones; those it lists as not run are
# taken out again.
stage_ctest_counts() {
  local stage=$1 log=$2 line total failed name
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1) || return 0
  [[ $line =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]] || return 0
  failed=${BASH_REMATCH[1]}
  total=${BASH_REMATCH[2]}
  local skipped=0
  while IFS= read -r line; do
    [[ $line =~ ^[[:space:]]+[0-9]+\ -\ (.*)\ \((Skipped|Disabled)\)$ ]] || continue
    name=${BASH_REMATCH[1]}
    # Disabled tests are outside CTest's total, skipped ones inside.
    [[ ${BASH_REMATCH[2]} == Disabled ]] || skipped=$((skipped + 1))
    tests_skipped+=("$stage: $name")
    tests_skipped_stage+=("$stage")
    tests_skipped_why+=("$(stage_why_not_applicable "$stage: $name")")
  done < <(sed -n '/^The following tests did not run:$/,/^$/p' "$log")
  while IFS= read -r line; do
    if [[ $line =~ ^[[:space:]]+[0-9]+\ -\ (.*)\ \(([^()]+)\)$ ]]; then
      tests_failed_names+=("$stage: ${BASH_REMATCH[1]} (${BASH_REMATCH[2]})")
    fi
  done < <(sed -n '/^The following tests FAILED:$/,/^$/p' "$log")
  tests_failed=$((tests_failed + failed))
  tests_passed=$((tests_passed + total - failed - skipped))
}

stage_summary() {
  local s i blocking=()
  echo "==> stages: ${#stage_passed[@]} passed, ${#stage_failed[@]} failed, ${#stage_skipped[@]} skipped"
  for s in "${stage_failed[@]}"; do echo "==>   failed: $s"; done
  for s in "${stage_skipped[@]}"; do echo "==>   skipped: $s (${stage_reason[$s]})"; done
  echo "==> tests: $tests_passed passed, $tests_failed failed, ${#tests_skipped[@]} skipped"
  for s in "${tests_failed_names[@]}"; do echo "==>   failed: $s"; done
  for i in "${!tests_skipped[@]}"; do
    echo "==>   skipped: ${tests_skipped[i]}${tests_skipped_why[i]:+ (does not apply: ${tests_skipped_why[i]})}"
  done
  if [[ ${CI:-} == true ]]; then
    # shellcheck disable=SC2086 # the packages are words
    for s in "${stage_skipped[@]}"; do
      stage_installable ${stage_needs[$s]} && blocking+=("$s")
    done
    # shellcheck disable=SC2086
    for i in "${!tests_skipped[@]}"; do
      [[ -z ${tests_skipped_why[i]} ]] || continue
      stage_installable ${stage_needs[${tests_skipped_stage[i]}]} && blocking+=("${tests_skipped[i]}")
    done
    if ((${#blocking[@]} > 0)); then
      echo "==> CI: skipped although this machine can install what they need:"
      for s in "${blocking[@]}"; do echo "==>   $s"; done
    fi
  fi
  ((${#stage_failed[@]} == 0 && tests_failed == 0 && ${#blocking[@]} == 0))
}
