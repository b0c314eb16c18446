# Sourced by the tests that watch hues's processes through /proc.

# mask PID FIELD: a signal mask of /proc/PID/status, as a number; -1 once PID is gone.
mask() {
  local value
  value=$(sed -n "s/^$2:[[:space:]]*//p" "/proc/$1/status" 2>/dev/null) || true
  if [ -n "$value" ]; then echo $((16#$value)); else echo -1; fi
}

# signal_bit NAME: the bit of signal NAME in such a mask.
signal_bit() { echo $((1 << ($(kill -l "$1") - 1))); }

# first_child PID: the pid of PID's first child, or nothing while it has none.
first_child() { awk '{ print $1 }' "/proc/$1/task/$1/children" 2>/dev/null || true; }

# filtered PID: whether the process is under a seccomp filter.
filtered() { grep -qE '^Seccomp:[[:space:]]+2' "/proc/$1/status" 2>/dev/null; }
