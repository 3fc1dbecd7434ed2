#!/usr/bin/env bash
# Tries the README's two commands on a bare Debian release, as a new user
# would: makes a minimal chroot of SUITE with debootstrap, from the mirror
# this machine's apt already uses, clones the project's committed state into
# it, and runs the run command and the test command as a normal user who has
# sudo. Before that, while the chroot is bare, it unpacks the portable release
# tarball (from dist/, made with scripts/release.sh when missing) and sends
# the binary a ping. Prints one verdict line per check; the logs stay in
# WORK_DIR.
#
# Usage: scripts/check-release.sh [--reuse] [--portable-only] SUITE [WORK_DIR]
#   SUITE     bookworm or trixie
#   WORK_DIR  where the chroot and the logs go (default /var/tmp/vantelmor-check)
#   --reuse   keep a chroot left by an earlier run (its packages stay
#             installed) and only clone the project afresh: quicker, but no
#             longer a bare release
#   --portable-only  the portable binary's check alone (a few minutes)
#
# Where this machine reaches npm through a TLS-inspecting proxy, its extra CA
# certificates (NODE_EXTRA_CA_CERTS) are handed to npm inside the chroot: the
# network is the machine's, the release is bare.
#
# Needs root (or sudo) for debootstrap, chroot and the mounts, and a few
# minutes and the mirror: it is not part of the test command.
set -euo pipefail

reuse=false
portable_only=false
while [[ ${1:-} == --* ]]; do
  case $1 in
    --reuse) reuse=true ;;
    --portable-only) portable_only=true ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
  shift
done
suite=${1:?usage: scripts/check-release.sh [--reuse] [--portable-only] bookworm|trixie [WORK_DIR]}
case "$suite" in
  bookworm | trixie) ;;
  *) echo "unknown suite: $suite (bookworm or trixie)" >&2; exit 2 ;;
esac
work=${2:-/var/tmp/vantelmor-check}
source_dir=$(cd "$(dirname "$0")/.." && pwd)

as_root=()
[[ $(id -u) -eq 0 ]] || as_root=(sudo)

# The mirror of the machine's own Debian release, as apt knows it.
own_release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
mirror=$(apt-get indextargets --format '$(SITE) $(RELEASE)' 2>/dev/null |
  awk -v r="$own_release" '$2 == r { print $1; exit }')
if [[ -z $mirror ]]; then
  echo "no Debian mirror found in this machine's apt sources (release '$own_release')" >&2
  exit 1
fi

if ! command -v debootstrap >/dev/null; then
  echo "installing: debootstrap" >&2
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >&2
fi

root=$work/$suite
logs=$work/$suite-logs
"${as_root[@]}" mkdir -p "$work"
rm -rf "$logs" && mkdir -p "$logs"

unmount_all() {
  for m in dev/pts dev sys proc; do
    if mountpoint -q "$root/$m" 2>/dev/null; then "${as_root[@]}" umount -l "$root/$m" || true; fi
  done
}
trap unmount_all EXIT

unmount_all
fresh=true
if $reuse && [[ -x $root/usr/bin/sudo ]]; then
  fresh=false
  echo "== reusing the chroot in $root"
else
  "${as_root[@]}" rm -rf "$root"
  echo "== debootstrap $suite from $mirror into $root"
  if ! "${as_root[@]}" debootstrap --variant=minbase "$suite" "$root" "$mirror" \
    >"$logs/debootstrap.log" 2>&1; then
    tail -20 "$logs/debootstrap.log" >&2
    echo "debootstrap failed; log: $logs/debootstrap.log" >&2
    exit 1
  fi
fi

"${as_root[@]}" mount -t proc proc "$root/proc"
"${as_root[@]}" mount -t sysfs sys "$root/sys"
"${as_root[@]}" mount --bind /dev "$root/dev"
"${as_root[@]}" mount --bind /dev/pts "$root/dev/pts"
"${as_root[@]}" cp /etc/resolv.conf "$root/etc/resolv.conf"
# The tests look up localhost and nothing else.
printf '127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n' |
  "${as_root[@]}" tee "$root/etc/hosts" >/dev/null

in_root() { "${as_root[@]}" chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root "$@"; }

extra_ca=()
if [[ -n ${NODE_EXTRA_CA_CERTS:-} && -f $NODE_EXTRA_CA_CERTS ]]; then
  "${as_root[@]}" cp "$NODE_EXTRA_CA_CERTS" "$root/etc/machine-extra-ca.crt"
  extra_ca=(NODE_EXTRA_CA_CERTS=/etc/machine-extra-ca.crt)
fi

verdicts=()
status=0
expected='{"id":1,"jsonrpc":"2.0","result":{}}'

# The portable binary, as a user with no toolchain runs it: the release
# tarball unpacked into the chroot while it is still bare, and a ping.
tarball=$(ls "$source_dir"/dist/vantelmor-client-*-linux-x86_64.tar.gz 2>/dev/null | head -1 || true)
if [[ -z $tarball ]]; then
  echo "== scripts/release.sh (no release tarball in dist/ yet)"
  (cd "$source_dir" && scripts/release.sh) >"$logs/release.log" 2>&1 ||
    { tail -20 "$logs/release.log" >&2; echo "release.sh failed; log: $logs/release.log" >&2; exit 1; }
  tarball=$(ls "$source_dir"/dist/vantelmor-client-*-linux-x86_64.tar.gz | head -1)
fi
echo "== portable binary from $(basename "$tarball")$($fresh || echo ' (in a reused chroot)')"
"${as_root[@]}" rm -rf "$root/opt/vantelmor-client"
"${as_root[@]}" mkdir -p "$root/opt/vantelmor-client"
"${as_root[@]}" tar -xzf "$tarball" -C "$root/opt/vantelmor-client" --strip-components=1
portable_status=0
reply=$(in_root bash -c "cd /opt/vantelmor-client && printf '%s\n' '{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}' |
  VANTELMOR_URL=http://127.0.0.1:9 ./vantelmor-client" 2>"$logs/portable.log") || portable_status=$?
if [[ $reply == "$expected" && $portable_status -eq 0 ]]; then
  verdicts+=("$suite: portable binary ($(basename "$tarball")): PASS")
else
  verdicts+=("$suite: portable binary: FAIL (exit $portable_status, reply: '$reply'; log: $logs/portable.log)")
  status=1
fi

if $portable_only; then
  printf '%s\n' "${verdicts[@]}"
  exit $status
fi

if $fresh; then
  echo "== a user with sudo"
  in_root bash -c 'export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq && apt-get install -y -qq --no-install-recommends sudo >/dev/null
    useradd -m -s /bin/bash builder
    echo "builder ALL=(ALL) NOPASSWD:ALL" >/etc/sudoers.d/builder
    chmod 0440 /etc/sudoers.d/builder' >"$logs/setup.log" 2>&1 ||
    { tail -20 "$logs/setup.log" >&2; exit 1; }
fi

# The committed state, as a clone would give it.
checkout=/home/builder/vantelmor-client
"${as_root[@]}" rm -rf "$root$checkout"
"${as_root[@]}" git clone -q --no-hardlinks "$source_dir" "$root$checkout"
"${as_root[@]}" chroot "$root" chown -R builder:builder "$checkout"

as_builder() {
  "${as_root[@]}" chroot --userspec=builder:builder "$root" /usr/bin/env -i \
    PATH=/usr/local/bin:/usr/bin:/bin HOME=/home/builder USER=builder LANG=C.UTF-8 \
    "${extra_ca[@]}" bash -c "cd $checkout && $1"
}

echo "== run command: scripts/run.sh (a ping on stdin)"
start=$SECONDS
reply=$(as_builder "printf '%s\n' '{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}' | scripts/run.sh" \
  2>"$logs/run.log") || true
took=$((SECONDS - start))
if [[ $reply == "$expected" ]]; then
  verdicts+=("$suite: run command (scripts/run.sh): PASS in ${took} s")
else
  verdicts+=("$suite: run command (scripts/run.sh): FAIL in ${took} s (reply: '$reply'; log: $logs/run.log)")
  status=1
fi

echo "== test command: scripts/test.sh"
start=$SECONDS
if as_builder "scripts/test.sh" >"$logs/test.log" 2>&1; then
  verdicts+=("$suite: test command (scripts/test.sh): PASS in $((SECONDS - start)) s ($(grep -E 'tests passed' "$logs/test.log" | tail -1))")
else
  verdicts+=("$suite: test command (scripts/test.sh): FAIL in $((SECONDS - start)) s (log: $logs/test.log)")
  status=1
fi

printf '%s\n' "${verdicts[@]}"
exit $status
