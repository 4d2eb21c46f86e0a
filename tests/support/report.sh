# Sourced by the shell-script tests: report NAME GOT WANT compares two texts and counts the outcome;
# report_summary prints the counts and fails when any check failed.
failures=0
passes=0

report() {
  local name=$1 got=$2 want=$3
  if [[ "$got" == "$want" ]]; then
    passes=$((passes + 1))
  else
    echo "FAIL: $name"
    echo "--- got:"
    echo "$got"
    echo "--- want:"
    echo "$want"
    failures=$((failures + 1))
  fi
}

report_summary() {
  echo "$passes passed, $failures failed"
  [[ $failures -eq 0 ]]
}
