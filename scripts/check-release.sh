#!/usr/bin/env bash
# Tries the release as a new user would, on bare Debian releases (minbase
# chroots made with debootstrap from the mirror this machine's apt already
# uses). Two kinds of check:
#
#   portable  The release files (from dist/, made with scripts/release.sh when
#             missing): the x86-64 portable binary unpacked into bare Debian
#             11, 12 and 13 chroots, the arm64 one into a bare arm64 Debian 12
#             chroot run under qemu-user-static; each answers the README's
#             session by hand (against a stand-in service that node runs on
#             this machine's loopback) and tools/list. Then the json and url
#             unit tests, cross-built for arm64 against the portable build's
#             libraries, pass under emulation. Download sizes are checked
#             (4 MB at most each).
#   bookworm, trixie
#             The README's two commands in a bare chroot of that release: the
#             project's committed state cloned into it, the run command and
#             the test command run as a normal user who has sudo; before
#             that, the x86-64 portable binary in the still bare chroot.
#
# Prints one verdict line per check; the logs stay in WORK_DIR.
#
# Usage: scripts/check-release.sh [--reuse] portable|bookworm|trixie [WORK_DIR]
#   WORK_DIR  where the chroots and the logs go (default /var/tmp/vantelmor-check)
#   --reuse   keep the chroots left by an earlier run (for bookworm and trixie
#             their packages stay installed) instead of making them anew:
#             quicker, but no longer bare releases
#
# Where this machine reaches npm through a TLS-inspecting proxy, its extra CA
# certificates (NODE_EXTRA_CA_CERTS) are handed to npm inside the chroot: the
# network is the machine's, the release is bare.
#
# Needs root (or sudo) for debootstrap, chroot, the mounts and qemu's binfmt
# entry, the mirror, and a quarter of an hour or more: it is not part of the
# test command.
set -euo pipefail

reuse=false
while [[ ${1:-} == --* ]]; do
  case $1 in
    --reuse) reuse=true ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
  shift
done
mode=${1:?usage: scripts/check-release.sh [--reuse] portable|bookworm|trixie [WORK_DIR]}
case "$mode" in
  portable | bookworm | trixie) ;;
  *) echo "unknown check: $mode (portable, bookworm or trixie)" >&2; exit 2 ;;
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

# node runs the README's stand-in service.
needs=(debootstrap nodejs)
[[ $mode == portable ]] && needs+=(qemu-user-static)
for package in "${needs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" &&
    ! { [[ $package == nodejs ]] && command -v node >/dev/null; }; then
    echo "installing: $package" >&2
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$package" >&2
  fi
done

"${as_root[@]}" mkdir -p "$work"
logs=$work/$mode-logs
rm -rf "$logs" && mkdir -p "$logs"

verdicts=()
status=0
pass() { verdicts+=("$1: PASS${2:+ $2}"); }
failed() {
  verdicts+=("$1: FAIL ($2)")
  status=1
}

mounted=()
unmount_all() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    if mountpoint -q "${mounted[i]}" 2>/dev/null; then "${as_root[@]}" umount -l "${mounted[i]}" || true; fi
  done
  mounted=()
}
cleanup() {
  unmount_all
  [[ -z ${service_pid:-} ]] || kill "$service_pid" 2>/dev/null || true
}
trap cleanup EXIT

# make_chroot NAME SUITE ARCH: a minbase chroot of SUITE for ARCH in
# WORK_DIR/NAME (kept with --reuse), with /proc, /sys and /dev mounted and
# only localhost in its hosts file. Sets root and fresh.
make_chroot() {
  local name=$1 chroot_suite=$2 arch=$3
  root=$work/$name
  for m in dev/pts dev sys proc; do
    if mountpoint -q "$root/$m" 2>/dev/null; then "${as_root[@]}" umount -l "$root/$m" || true; fi
  done
  fresh=true
  if $reuse && [[ -x $root/usr/bin/apt-get ]]; then
    fresh=false
    echo "== reusing the chroot in $root"
  else
    "${as_root[@]}" rm -rf "$root"
    echo "== debootstrap $chroot_suite ($arch) from $mirror into $root"
    if ! "${as_root[@]}" debootstrap --variant=minbase --arch="$arch" "$chroot_suite" "$root" "$mirror" \
      >"$logs/debootstrap-$name.log" 2>&1; then
      tail -20 "$logs/debootstrap-$name.log" >&2
      echo "debootstrap failed; log: $logs/debootstrap-$name.log" >&2
      exit 1
    fi
  fi
  "${as_root[@]}" mount -t proc proc "$root/proc"
  "${as_root[@]}" mount -t sysfs sys "$root/sys"
  "${as_root[@]}" mount --bind /dev "$root/dev"
  "${as_root[@]}" mount --bind /dev/pts "$root/dev/pts"
  mounted+=("$root/proc" "$root/sys" "$root/dev" "$root/dev/pts")
  "${as_root[@]}" cp /etc/resolv.conf "$root/etc/resolv.conf"
  # The tests look up localhost and nothing else.
  printf '127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n' |
    "${as_root[@]}" tee "$root/etc/hosts" >/dev/null
}

in_root() { "${as_root[@]}" chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root "$@"; }

# The README's session by hand, with its stand-in service on port 8787 run
# by node on this machine (a chroot shares its loopback), and what the README
# says comes out; then tools/list.
readme_block() {
  start=$1 awk 'index($0, ENVIRON["start"]) == 1 { inside = 1; next } inside && /^```/ { exit } inside' \
    "$source_dir/README.md"
}
session_input=$(readme_block "printf '%s\\n' \\" | sed -n "s/^  '\(.*\)'.*$/\1/p")
session_expected=$(awk '/^On standard output/ { on = 1; next } on && /^```$/ { if (inside) exit; inside = 1; next } inside' \
  "$source_dir/README.md")
service_command=$(readme_block '```bash' | sed -n 's/^node -e \(.*\) &$/\1/p')
# The service runs only while the portable binary is checked, so that checks
# of both releases can run side by side: one that finds the port taken waits
# up to ten minutes for the other's checks to end.
service_pid=
start_service() {
  [[ -z $service_pid ]] || return 0
  local waited=0
  while (: </dev/tcp/127.0.0.1/8787) 2>/dev/null; do
    if ((waited >= 600)); then
      echo "something already listens on 127.0.0.1:8787, the README's stand-in service's port" >&2
      exit 1
    fi
    sleep 5
    waited=$((waited + 5))
  done
  eval "exec node -e $service_command" &
  service_pid=$!
  while kill -0 "$service_pid" && ! (: </dev/tcp/127.0.0.1/8787) 2>/dev/null; do sleep 0.1; done
}
stop_service() {
  [[ -n $service_pid ]] || return 0
  kill "$service_pid" 2>/dev/null || true
  wait "$service_pid" 2>/dev/null || true
  service_pid=
}

# check_portable LABEL DIR_IN_ROOT: runs the unpacked binary in the chroot
# through the session by hand and tools/list.
check_portable() {
  local label=$1 dir=$2 reply tools run_status=0
  start_service
  reply=$(printf '%s\n' "${session_lines[@]}" | in_root bash -c "cd $dir &&
    VANTELMOR_URL=http://127.0.0.1:8787 ./vantelmor-client" 2>"$logs/$label.log") || run_status=$?
  if [[ $run_status -ne 0 || $reply != "$session_expected" ]]; then
    failed "$label: the session by hand" "exit $run_status, reply: '$reply'; log: $logs/$label.log"
    return
  fi
  tools=$(printf '%s\n' '{"jsonrpc":"2.0","id":1,"method":"tools/list"}' '{"jsonrpc":"2.0","id":2,"method":"ping"}' |
    in_root bash -c "cd $dir && VANTELMOR_URL=http://127.0.0.1:9 ./vantelmor-client" 2>>"$logs/$label.log") ||
    run_status=$?
  if [[ $run_status -eq 0 && $(sed -n 1p <<<"$tools") == *'"name":"gaps"'* &&
    $(sed -n 2p <<<"$tools") == '{"id":2,"jsonrpc":"2.0","result":{}}' ]]; then
    pass "$label: the session by hand, tools/list and ping"
  else
    failed "$label: tools/list and ping" "exit $run_status, reply: '$tools'"
  fi
}
mapfile -t session_lines <<<"$session_input"
[[ ${#session_lines[@]} -eq 3 && -n $session_expected && -n $service_command ]] ||
  { echo "the README's session by hand was not found" >&2; exit 1; }

release_file() {
  ls "$source_dir"/dist/$1 2>/dev/null | head -1 || true
}
if [[ -z $(release_file 'vantelmor-client-*-linux-x86_64.tar.gz') ||
  ($mode == portable && -z $(release_file 'vantelmor-client-*-linux-aarch64.tar.gz')) ]]; then
  echo "== scripts/release.sh (no release files in dist/ yet)"
  (cd "$source_dir" && scripts/release.sh) >"$logs/release.log" 2>&1 ||
    { tail -20 "$logs/release.log" >&2; echo "release.sh failed; log: $logs/release.log" >&2; exit 1; }
fi

# unpack TARBALL: the release tarball unpacked into the chroot's /opt.
unpack() {
  "${as_root[@]}" rm -rf "$root/opt/vantelmor-client"
  "${as_root[@]}" mkdir -p "$root/opt/vantelmor-client"
  "${as_root[@]}" tar -xzf "$1" -C "$root/opt/vantelmor-client" --strip-components=1
}

if [[ $mode == portable ]]; then
  # Each download at most 4 MB, each binary at most 8 MiB.
  for file in "$source_dir"/dist/*.tar.gz "$source_dir"/dist/*.tgz; do
    size=$(stat -c %s "$file")
    if ((size <= 4000000)); then
      pass "download $(basename "$file")" "($size bytes)"
    else
      failed "download $(basename "$file")" "$size bytes, over 4 MB"
    fi
  done
  for file in "$source_dir"/dist/*.tar.gz; do
    size=$(tar -xzOf "$file" --wildcards '*/vantelmor-client' | wc -c)
    if ((size <= 8 * 1024 * 1024)); then
      pass "binary in $(basename "$file")" "($size bytes)"
    else
      failed "binary in $(basename "$file")" "$size bytes, over 8 MiB"
    fi
  done

  x86_tarball=$(release_file 'vantelmor-client-*-linux-x86_64.tar.gz')
  for chroot_suite in bullseye bookworm trixie; do
    make_chroot "portable-$chroot_suite-amd64" "$chroot_suite" amd64
    unpack "$x86_tarball"
    check_portable "x86-64 binary in bare $chroot_suite" /opt/vantelmor-client
    unmount_all
  done

  # arm64 programs run under qemu-user-static through the kernel's binfmt
  # entry, which its F flag makes work inside a chroot too.
  if [[ ! -e /proc/sys/fs/binfmt_misc/qemu-aarch64 ]]; then
    mountpoint -q /proc/sys/fs/binfmt_misc ||
      "${as_root[@]}" mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
    "${as_root[@]}" bash -c 'cat /usr/lib/binfmt.d/qemu-aarch64.conf >/proc/sys/fs/binfmt_misc/register'
  fi
  arm_tarball=$(release_file 'vantelmor-client-*-linux-aarch64.tar.gz')
  make_chroot portable-bookworm-arm64 bookworm arm64
  unpack "$arm_tarball"
  check_portable "arm64 binary in bare bookworm under qemu-user" /opt/vantelmor-client
  stop_service
  unmount_all

  echo "== the json and url unit tests, cross-built for arm64, under emulation"
  tests="utf8_test;json_document_test;json_raw_test;json_reader_test;json_test_suite_test"
  tests+=";json_value_test;json_writer_test;url_test;url_wpt_test;credentials_test;url_diff"
  tests+=";glibc_compat_test"
  arm_build=$work/arm64-tests
  # ctest runs the test programs through the emulator the toolchain file
  # names; the differential URL test's node runs its program straight, through
  # binfmt, whose qemu finds the arm64 loader and libraries by QEMU_LD_PREFIX.
  if (cd "$source_dir" && scripts/install-deps.sh cross test >&2 &&
    cmake --preset portable-arm64 -B "$arm_build" -DVANTELMOR_TESTS=ON "-DVANTELMOR_TESTS_ONLY=$tests" &&
    cmake --build "$arm_build" -j 2 &&
    QEMU_LD_PREFIX=$(sed -n 's/^VANTELMOR_SYSROOT:PATH=//p' "$arm_build/CMakeCache.txt") \
      ctest --test-dir "$arm_build" -j 2 --output-on-failure) \
    >"$logs/arm64-tests.log" 2>&1; then
    pass "arm64 json and url unit tests under qemu-user" "($(grep -E 'tests passed' "$logs/arm64-tests.log" | tail -1))"
  else
    failed "arm64 json and url unit tests under qemu-user" "log: $logs/arm64-tests.log"
  fi
  printf '%s\n' "${verdicts[@]}"
  exit $status
fi

suite=$mode
make_chroot "$suite" "$suite" "$(dpkg --print-architecture)"

extra_ca=()
if [[ -n ${NODE_EXTRA_CA_CERTS:-} && -f $NODE_EXTRA_CA_CERTS ]]; then
  "${as_root[@]}" cp "$NODE_EXTRA_CA_CERTS" "$root/etc/machine-extra-ca.crt"
  extra_ca=(NODE_EXTRA_CA_CERTS=/etc/machine-extra-ca.crt)
fi

# The portable binary, as a user with no toolchain runs it: the release
# tarball unpacked into the chroot while it is still bare.
unpack "$(release_file 'vantelmor-client-*-linux-x86_64.tar.gz')"
check_portable "$suite: portable binary$($fresh || echo ' (in a reused chroot)')" /opt/vantelmor-client
stop_service

expected='{"id":1,"jsonrpc":"2.0","result":{}}'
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
  pass "$suite: run command (scripts/run.sh)" "in ${took} s"
else
  failed "$suite: run command (scripts/run.sh)" "in ${took} s, reply: '$reply'; log: $logs/run.log"
fi

echo "== test command: scripts/test.sh"
start=$SECONDS
if as_builder "scripts/test.sh" >"$logs/test.log" 2>&1; then
  pass "$suite: test command (scripts/test.sh)" "in $((SECONDS - start)) s ($(grep -E 'tests passed' "$logs/test.log" | tail -1))"
else
  failed "$suite: test command (scripts/test.sh)" "in $((SECONDS - start)) s (log: $logs/test.log)"
fi

printf '%s\n' "${verdicts[@]}"
exit $status
