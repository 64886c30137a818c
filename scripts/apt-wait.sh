# Sourced by the scripts that call apt-get. apt waits for another package
# manager's lock itself (DPkg::Lock::Timeout) but says nothing while it
# does; apt_get says who holds the lock before each call and waits for it,
# up to ten minutes.
#   . scripts/apt-wait.sh; apt_get install -y -qq PACKAGE...
# As root apt_get runs apt-get itself, otherwise through sudo.
apt_wait_seconds=600
apt_get() {
  local holder as=()
  [ "$(id -u)" -eq 0 ] || as=(sudo)
  holder=$(lslocks -rn -o PID,PATH 2>/dev/null | awk '$2 ~ "^/var/lib/(dpkg/lock|apt/lists/lock)" { print $1; exit }' || true)
  if [ -n "$holder" ]; then
    echo "$(basename "$0"): another package manager holds the lock (process $holder: $(ps -o args= -p "$holder" 2>/dev/null || true)); waiting up to $((apt_wait_seconds / 60)) minutes for it" >&2
  fi
  "${as[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=$apt_wait_seconds "$@"
}
