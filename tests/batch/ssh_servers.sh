# Sourced by check_ssh_hosts.sh: test hosts that are Debian OpenSSH servers of
# their own on loopback addresses, 127.0.0.2 and up, one port for all.
#
# start_test_hosts DIR COUNT HUES: each host gets its own host key and an sshd run in the
# foreground (sshd -D -f) that takes only the client key made here: no password, no keyboard
# login. On a host, hues is a wrapper that notes each name it is given in DIR/host-N.log (NUL
# after each) and runs HUES. Writes DIR/hosts.txt (one name a line, for parallel's
# --sshloginfile) and DIR/bin/ssh, an ssh that knows the hosts: put DIR/bin first on PATH.
# Returns 1, after saying why on standard error, when a server cannot be started or reached.
# stop_test_hosts: stops the servers started here.
#
# The sshd is never the machine's service: installing openssh-server would enable and start
# one, on port 22 and at every boot. Where /usr/sbin/sshd is absent, the binary comes from
# openssh-server's .deb, fetched with apt-get download and unpacked (never installed) into
# $HUES_SSHD_CACHE, by default beside a HUES of a build tree (else in DIR); it needs only plain
# libraries (libwrap0 beyond openssh-client's). HUES_SSHD_FETCH=no forbids the download (a
# package build must not use the network), and the test then skips. As root, each sshd runs in
# a mount namespace of its own that gives it the privilege separation directory and, where the
# package's sshd user is absent, that user: nothing on the machine is changed.

test_host_pids=()

start_test_hosts() {
  local dir=$1 count=$2 hues=$3 sshd user port attempt i
  user=$(id -un)
  command -v ssh-keygen >/dev/null || { echo "no ssh-keygen: install openssh-client" >&2; return 1; }
  local cache=$dir/openssh-server
  if [[ "$hues" != /usr/* ]] && [ -w "$(dirname "$hues")" ]; then
    cache=$(dirname "$hues")/openssh-server
  fi
  sshd=$(test_sshd "${HUES_SSHD_CACHE:-$cache}") || return 1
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
      run_sshd "$dir" "$sshd" -D -e -f "$home/sshd_config" 2>"$home/sshd.log" &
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
    local why
    if why=$(wait_for_test_hosts "$dir" "$count"); then
      check_test_hosts "$dir" "$count"
      return
    fi
    stop_test_hosts
    grep -qs 'Address already in use' "$dir"/host-*/sshd.log || break
  done
  echo "the test ssh servers did not start: $why" >&2
  tail -n 5 "$dir"/host-*/sshd.log >&2
  return 1
}

test_sshd() {  # CACHE: prints the sshd to run, unpacking openssh-server into CACHE if need be
  local cache=$1 sshd=$1/usr/sbin/sshd missing
  if [ -x /usr/sbin/sshd ]; then
    echo /usr/sbin/sshd
    return
  fi
  if [ ! -x "$sshd" ]; then
    if [ "${HUES_SSHD_FETCH:-yes}" = no ]; then
      echo "no /usr/sbin/sshd, and HUES_SSHD_FETCH=no forbids fetching openssh-server" >&2
      return 1
    fi
    unpack_openssh_server "$cache" || return 1
  fi
  missing=$(ldd "$sshd" | awk '/not found/ { print $1 }')
  if [ -n "$missing" ]; then
    echo "$sshd needs libraries that are not installed: $missing (libwrap0?)" >&2
    return 1
  fi
  echo "$sshd"
}

unpack_openssh_server() {  # CACHE
  local tmp
  mkdir -p "$(dirname "$1")"
  tmp=$(mktemp -d "$1.XXXXXX") || return 1
  # apt fetches as its unprivileged _apt user, which must be able to write there.
  chmod 755 "$tmp"
  if ! (cd "$tmp" && apt-get download -q openssh-server) >"$tmp/log" 2>&1; then
    echo "no /usr/sbin/sshd, and apt-get download openssh-server failed:" >&2
    tail -n 3 "$tmp/log" >&2
    rm -rf "$tmp"
    return 1
  fi
  dpkg-deb -x "$tmp"/openssh-server_*.deb "$tmp/root" &&
    # Atomic, so that runs side by side never see half a tree; a run that lost the race uses
    # the winner's.
    { mv -T "$tmp/root" "$1" 2>/dev/null || [ -x "$1/usr/sbin/sshd" ]; }
  local status=$?
  rm -rf "$tmp"
  return "$status"
}

run_sshd() {  # DIR SSHD ARG...: as root, in a mount namespace of its own (see the top)
  local dir=$1
  shift
  if [ "$(id -u)" -ne 0 ]; then
    exec "$@"
  fi
  local passwd=/etc/passwd
  if ! getent passwd sshd >/dev/null; then
    passwd=$dir/passwd
    { cat /etc/passwd; echo 'sshd:x:65534:65534:test sshd:/run/sshd:/usr/sbin/nologin'; } >"$passwd"
  fi
  # The logins' records go nowhere, not into the machine's wtmp and lastlog. unshare execs
  # without forking, so the caller's $! is sshd itself.
  exec unshare --mount --propagation private sh -c '
    mount --bind "$0" /etc/passwd && mount -t tmpfs -o mode=0755 tmpfs /run &&
      mkdir -m 0755 /run/sshd || exit 1
    for log in /var/log/wtmp /var/log/btmp /var/log/lastlog; do
      [ ! -f "$log" ] || mount --bind /dev/null "$log" || exit 1
    done
    exec "$@"' "$passwd" "$@"
}

# DIR COUNT: each sshd has said it listens; else prints why not. A loaded machine can take
# seconds to start one, so only an sshd that ends, or one silent for a minute, fails.
wait_for_test_hosts() {
  local i tries log
  for i in $(seq 1 "$2"); do
    log=$1/host-$i/sshd.log
    for tries in $(seq 1 600); do
      grep -qs '^Server listening on' "$log" && break
      if ! kill -0 "${test_host_pids[i - 1]}" 2>/dev/null; then
        echo "hues-test-$i's sshd ended: $(tail -n 1 "$log")"
        return 1
      fi
      sleep 0.1
    done
    grep -qs '^Server listening on' "$log" ||
      { echo "hues-test-$i's sshd did not listen within 60 s"; return 1; }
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
