# Sourced by ssh_hosts.sh (and bench/batch.sh): test hosts that are Debian OpenSSH servers of
# their own on loopback addresses, 127.0.0.2 and up, one port for all.
#
# start_test_hosts DIR COUNT HUES: each host gets its own host key and an sshd run in the
# foreground (sshd -D -f) that takes only the client key made here: no password, no keyboard
# login. On a host, hues is a wrapper that notes each name it is given in DIR/host-N.log (NUL
# after each) and runs HUES. Writes DIR/hosts.txt (one name a line, for parallel's
# --sshloginfile) and DIR/bin/ssh, an ssh that knows the hosts: put DIR/bin first on PATH.
# Returns 1, after saying why on standard error, when a server cannot be started or reached.
# stop_test_hosts: stops the servers started here.

test_host_pids=()

start_test_hosts() {
  local dir=$1 count=$2 hues=$3 sshd=/usr/sbin/sshd user port attempt i
  user=$(id -un)
  [ -x "$sshd" ] || { echo "no $sshd: install openssh-server" >&2; return 1; }
  command -v ssh-keygen >/dev/null || { echo "no ssh-keygen: install openssh-client" >&2; return 1; }
  # sshd refuses to start as root without its privilege separation directory, which the
  # package's service would make at boot; there may be no service here.
  if [ "$(id -u)" -eq 0 ] && [ ! -d /run/sshd ]; then
    mkdir -p -m 0755 /run/sshd || { echo "cannot make /run/sshd" >&2; return 1; }
  fi
  mkdir -p "$dir/bin"
  ssh-keygen -q -t ed25519 -N '' -C hues-test-client -f "$dir/client_key" || return 1
  cat >"$dir/bin/ssh" <<EOF
#!/bin/sh
exec /usr/bin/ssh -F '$dir/ssh_config' "\$@"
EOF
  chmod +x "$dir/bin/ssh"

  for attempt in 1 2 3 4 5; do
    port=$((20000 + RANDOM % 40000))
    : >"$dir/known_hosts"
    : >"$dir/ssh_config"
    : >"$dir/hosts.txt"
    test_host_pids=()
    for i in $(seq 1 "$count"); do
      local host=hues-test-$i address=127.0.0.$((i + 1)) home=$dir/host-$i
      mkdir -p "$home/bin"
      [ -f "$home/host_key" ] || ssh-keygen -q -t ed25519 -N '' -C "$host" -f "$home/host_key"
      cat >"$home/bin/hues" <<EOF
#!/bin/sh
printf '%s\0' "\$1" >>'$dir/host-$i.log'
exec '$hues' "\$@"
EOF
      chmod +x "$home/bin/hues"
      cat >"$home/sshd_config" <<EOF
ListenAddress $address:$port
HostKey $home/host_key
AuthorizedKeysFile $dir/client_key.pub
AuthenticationMethods publickey
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitEmptyPasswords no
PermitRootLogin prohibit-password
AllowUsers $user
UsePAM no
StrictModes no
PidFile none
PrintMotd no
X11Forwarding no
AllowTcpForwarding no
AllowAgentForwarding no
PermitTunnel no
MaxStartups 64
LogLevel VERBOSE
SetEnv PATH=$home/bin:/usr/local/bin:/usr/bin:/bin
EOF
      "$sshd" -D -e -f "$home/sshd_config" 2>"$home/sshd.log" &
      test_host_pids+=($!)
      echo "[$address]:$port $(cut -d ' ' -f 1,2 "$home/host_key.pub")" >>"$dir/known_hosts"
      cat >>"$dir/ssh_config" <<EOF
Host $host
  HostName $address
  Port $port
  User $user
  IdentityFile $dir/client_key
  IdentitiesOnly yes
  UserKnownHostsFile $dir/known_hosts
  GlobalKnownHostsFile /dev/null
  StrictHostKeyChecking yes
  BatchMode yes
  PasswordAuthentication no
  KbdInteractiveAuthentication no
  ConnectTimeout 10
EOF
      echo "$host" >>"$dir/hosts.txt"
    done
    if wait_for_test_hosts "$dir" "$count"; then
      check_test_hosts "$dir" "$count"
      return
    fi
    stop_test_hosts
    grep -qs 'Address already in use' "$dir"/host-*/sshd.log || break
  done
  echo "the test ssh servers did not start:" >&2
  tail -n 5 "$dir"/host-*/sshd.log >&2
  return 1
}

wait_for_test_hosts() {  # DIR COUNT: each sshd has said it listens, within 10 seconds
  local i tries
  for i in $(seq 1 "$2"); do
    for tries in $(seq 1 100); do
      grep -qs '^Server listening on' "$1/host-$i/sshd.log" && break
      kill -0 "${test_host_pids[i - 1]}" 2>/dev/null || return 1
      sleep 0.1
    done
    grep -qs '^Server listening on' "$1/host-$i/sshd.log" || return 1
  done
}

check_test_hosts() {  # DIR COUNT: a login works on each host and finds the hues wrapper there
  local i found
  for i in $(seq 1 "$2"); do
    if ! found=$("$1/bin/ssh" "hues-test-$i" 'command -v hues' 2>"$1/login.err"); then
      echo "cannot log in to hues-test-$i:" >&2
      cat "$1/login.err" >&2
      tail -n 5 "$1/host-$i/sshd.log" >&2
      return 1
    fi
    if [ "$found" != "$1/host-$i/bin/hues" ]; then
      echo "the login shell on hues-test-$i finds hues at '$found', not the test's" >&2
      return 1
    fi
  done
}

stop_test_hosts() {
  local pid
  for pid in "${test_host_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  test_host_pids=()
}
