#!/usr/bin/env bash
# check_ssh_hosts.sh HUES FIXTURES README: the README's recipes for more than one machine, run as
# written through GNU parallel and ssh against two test hosts, OpenSSH servers of their own on
# 127.0.0.2 and 127.0.0.3 (ssh_servers.sh). Every file's block must come back whole and once,
# byte-equal to a single run, and each host must have run some of the files. Exits 77 (skip),
# saying why, where the servers cannot be started; stops them in every case.
set -euo pipefail
hues=$(realpath "$1")
fixtures=$(realpath "$2")
readme=$(realpath "$3")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/lib.sh"
source "$here/ssh_servers.sh"
work=$(mktemp -d)
trap 'stop_test_hosts; rm -rf "$work"' EXIT
cd "$work"

skip() { echo "skipped: $*"; exit 77; }
for tool in parallel tar split perl; do
  command -v "$tool" >/dev/null || skip "no $tool on PATH"
done
start_test_hosts "$work/hosts" 2 "$hues" 2>hosts.err || skip "$(cat hosts.err)"
export PATH=$work/hosts/bin:$PATH PARALLEL_HOME=$work/parallel

# More files than one batch of the recipe's 1,000 names, so that both hosts get one.
mkdir tree
photo_tree tree "$fixtures" 55
cp hosts/hosts.txt tree/
(cd tree && image_list . >../list)
files=$(tr -cd '\0' <list | wc -c)
# The shared-storage recipe names the files by absolute path.
perl -0 -pe "s|^|$work/tree/|" list >list.absolute
(cd tree && single_runs "$hues" ../list ../expected && \
  single_runs "$hues" ../list.absolute ../expected.absolute)

failed=0
fail() { echo "recipe $1: $2"; failed=1; }
run_on_hosts() {  # NAME EXPECTED
  rm -f hosts/host-*.log tree/palettes.txt
  # parallel's status counts the batches, and xargs's is 123, where a run of hues failed: some
  # files are damaged on purpose. The output is what is checked.
  run_recipe "$readme" "$1" tree 2>stderr || true
  if [ -s stderr ]; then fail "$1" "wrote to standard error:"; cat stderr; fi
  [ -f tree/palettes.txt ] || { fail "$1" "no palettes.txt"; return; }
  local faults i done=0 ran
  faults=$(blocks_whole "$2" tree/palettes.txt) || fail "$1" "of $files files: $faults"
  for i in 1 2; do
    ran=$(tr -cd '\0' <"hosts/host-$i.log" 2>/dev/null | wc -c)
    [ "$ran" -gt 0 ] || fail "$1" "hues-test-$i ran no file"
    done=$((done + ran))
    echo "recipe $1: hues-test-$i ran $ran files"
  done
  [ "$done" -eq "$files" ] || fail "$1" "the hosts ran $done files, not $files"
}
run_on_hosts hosts expected.absolute
run_on_hosts hosts-copy expected
# Both servers took this test's key, and nothing else.
for i in 1 2; do
  grep -q '^Accepted publickey for' "hosts/host-$i/sshd.log" ||
    fail hosts "hues-test-$i logged no key login"
  if grep -q '^Accepted password' "hosts/host-$i/sshd.log"; then fail hosts "password login"; fi
done
stop_test_hosts
[ "$failed" -eq 0 ] && echo "$files files over two ssh hosts, both recipes: every block whole"
exit "$failed"
