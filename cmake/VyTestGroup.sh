#!/usr/bin/env bash
# Runs a group of one GoogleTest program's tests in one process, as ctest does in scripts/test's
# test build (cmake/VyTestGroups.cmake makes the groups). Starting a sanitized test program costs
# about half a second of processor time, more than most tests take.
# Usage: VyTestGroup.sh <program> <test>...   (full names, Suite.Name)
# Prints the program's output as it comes. When the process ends inside a test (a crash, a
# sanitizer report, an exit), the tests after it run in a new process, so one crash hides no other
# failure. When it fails after its tests (a leak found at exit), each test runs again in a process
# of its own to find the one that fails. Ends with a list of the failed tests and the command that
# runs them one by one; exits 1 when a test failed, 0 otherwise.
set -uo pipefail
shopt -s lastpipe

program=$1
shift
pending=("$@")
failed=()       # "name  how"
outside=0       # the process failed outside every test

# run_tests <name>...: one process; sets ran (the tests it started), current (the test it ended
# inside, if any), status and adds its failures to failed.
run_tests() {
  local filter line
  filter=$(IFS=:; printf '%s' "$*")
  ran=() current= status=0
  { "$program" --gtest_filter="$filter" 2>&1; printf '@vy-exit %d\n' $?; } |
  while IFS= read -r line || [[ -n $line ]]; do
    if [[ $line =~ ^(.*)@vy-exit\ ([0-9]+)$ ]]; then
      status=${BASH_REMATCH[2]}
      [[ -n ${BASH_REMATCH[1]} ]] && printf '%s\n' "${BASH_REMATCH[1]}"
      continue
    fi
    # A test's output without a final line break puts GoogleTest's marker in mid-line.
    case $line in
      *'[ RUN      ] '*) current=${line##*'[ RUN      ] '}; ran+=("$current") ;;
      *'[       OK ] '*|*'[  SKIPPED ] '*) current= ;;
      *'[  FAILED  ] '*)
        if [[ -n $current ]]; then failed+=("$current  failed"); current=; fi ;;
    esac
    printf '%s\n' "$line"
  done
}

# without <names...> -- <drop...>: the names not in drop, into rest.
without() {
  local -A drop=()
  local name seen=0
  rest=()
  for name in "$@"; do
    if [[ $name == -- ]]; then seen=1; continue; fi
    if (( seen )); then drop[$name]=1; fi
  done
  for name in "$@"; do
    [[ $name == -- ]] && break
    [[ -z ${drop[$name]:-} ]] && rest+=("$name")
  done
}

while (( ${#pending[@]} )); do
  before=${#failed[@]}
  run_tests "${pending[@]}"
  if [[ -n $current ]]; then
    failed+=("$current  ended the process (exit status $status)")
    without "${pending[@]}" -- "${ran[@]}"
    pending=("${rest[@]}")
    if (( ${#pending[@]} )); then
      echo "=== $current ended the process; the ${#pending[@]} tests after it run in a new one"
    fi
    continue
  fi
  # Failed with no test running and no test of this process failed: at exit (a leak).
  if (( status != 0 && ${#ran[@]} > 0 && ${#failed[@]} == before )); then
    outside=1
  fi
  without "${pending[@]}" -- "${ran[@]}"
  if (( ${#rest[@]} )) && (( ${#ran[@]} == 0 )); then
    echo "=== $(basename "$program") ran none of its ${#rest[@]} tests (exit status $status)"
    for name in "${rest[@]}"; do failed+=("$name  did not run"); done
  fi
  pending=()
done

if (( outside )); then
  # The failure belongs to no single test: find the test by running each in its own process.
  echo "=== $(basename "$program") failed after its tests (exit status $status); each test runs alone to find which"
  known=" ${failed[*]%%  *} "
  for name in "$@"; do
    [[ $known == *" $name "* ]] && continue  # already named above
    "$program" --gtest_filter="$name" >/dev/null 2>&1 && continue
    echo "=== $name fails alone; its output:"
    "$program" --gtest_filter="$name" 2>&1
    failed+=("$name  failed in a process of its own")
  done
  if (( ${#failed[@]} == 0 )); then
    failed+=("(no single test: the group fails only together)  exit status $status")
  fi
fi

(( ${#failed[@]} )) || exit 0
echo
echo "=== $(basename "$program"): ${#failed[@]} of $# tests failed:"
names=()
for entry in "${failed[@]}"; do
  echo "  ${entry%%  *}: ${entry#*  }"
  [[ ${entry%%  *} == '('* ]] || names+=("${entry%%  *}")
done
if (( ${#names[@]} )); then
  regex=$(IFS='|'; printf '%s' "${names[*]}")
  echo "=== each in its own process: scripts/test -R '^(${regex//./\\.})\$'"
fi
exit 1
