#!/bin/sh
# Checks potconv from the command line.
# Usage: test-potconv.sh <potconv> <testdata folder> pbf-round-trip|xmlrpc-round-trip|errors
set -eu

potconv=$1
data=$2
mode=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# expect_status STATUS STDERR-PATTERN COMMAND...: the command ends with
# STATUS and its standard error holds the pattern.
expect_status() {
  want=$1
  pattern=$2
  shift 2
  set +e
  "$@" >"$work/out" 2>"$work/err"
  got=$?
  set -e
  [ "$got" -eq "$want" ] || fail "'$*' ended with $got, not $want: $(cat "$work/err")"
  grep -q -- "$pattern" "$work/err" || fail "'$*' did not say '$pattern' on standard error: $(cat "$work/err")"
}

case $mode in
pbf-round-trip)
  "$potconv" --from text --to text "$data/sample.txt" >"$work/direct.txt"
  "$potconv" --from text --to pbf "$data/sample.txt" >"$work/sample.pbf"
  "$potconv" --from pbf --to text <"$work/sample.pbf" >"$work/via-pbf.txt"
  cmp "$work/direct.txt" "$work/via-pbf.txt" || fail "text through pbf differs"
  # The text written reads back to the same text, header or not.
  "$potconv" --from text --to text --header <"$work/direct.txt" >"$work/again.txt"
  head -n 1 "$work/again.txt" | grep -qx '//Any:AnyPrettyIO' || fail "no header line"
  "$potconv" --from text --to text "$work/again.txt" >"$work/third.txt"
  cmp "$work/direct.txt" "$work/third.txt" || fail "text does not read back"
  ;;
xmlrpc-round-trip)
  "$potconv" --from text --to xmlrpc "$data/sample.txt" >"$work/value.xml"
  grep -q '^<value><struct><member>' "$work/value.xml" || fail "no value markup: $(cat "$work/value.xml")"
  {
    printf '<?xml version="1.0"?><methodCall><methodName>sample</methodName><params><param>'
    cat "$work/value.xml"
    printf '</param></params></methodCall>'
  } >"$work/call.xml"
  "$potconv" --from xmlrpc --to text "$work/call.xml" >"$work/call.txt"
  cmp "$work/call.txt" "$data/sample-call.txt" || {
    diff "$data/sample-call.txt" "$work/call.txt" >&2 || true
    fail "XML-RPC call read back differently"
  }
  # The parameter's markup, written again, is what the call carried.
  "$potconv" --from xmlrpc --to xmlrpc "$work/call.xml" >"$work/call-value.xml"
  grep -qF "$(cat "$work/value.xml")" "$work/call-value.xml" || fail "markup changed on the way back"
  ;;
errors)
  printf ')' >"$work/bad.txt"
  expect_status 1 'parse error at line 1: Unexpected Token )' "$potconv" --from text --to pbf "$work/bad.txt"
  [ ! -s "$work/out" ] || fail "output written despite read errors"
  expect_status 1 'cannot read' "$potconv" --from text --to text "$work/missing.txt"
  expect_status 2 "unknown format 'json' for --from" "$potconv" --from json --to text
  expect_status 2 'missing --from' "$potconv" --to text
  expect_status 2 'missing --to' "$potconv" --from text
  expect_status 2 'needs a format' "$potconv" --from
  expect_status 2 "unknown option '--frm'" "$potconv" --frm text --to text
  expect_status 2 'more than one input file' "$potconv" --from text --to text a b
  "$potconv" --help >"$work/help" || fail "--help failed"
  grep -q '^usage: potconv --from FORMAT --to FORMAT' "$work/help" || fail "no usage in --help"
  # A document nesting too deeply is refused with the reader's message.
  i=0
  : >"$work/deep.xml"
  while [ $i -lt 600 ]; do printf '<value><array><data>' >>"$work/deep.xml"; i=$((i + 1)); done
  expect_status 1 'nested more than' "$potconv" --from xmlrpc --to text "$work/deep.xml"
  ;;
*)
  fail "unknown mode $mode"
  ;;
esac
echo "ok: $mode"
