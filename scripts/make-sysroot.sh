#!/usr/bin/env bash
# Makes the sysroot the portable binaries are built against: the C library of
# Debian 11 (bullseye, glibc 2.31), so that they run on any Linux whose glibc
# is 2.31 or newer, beside the static archives and headers of OpenSSL, ICU,
# zlib, zstd and GoogleTest from the Debian release this machine runs (the
# versions every other build here uses), all for one architecture.
#
# The packages are fetched by apt from the mirror this machine's apt already
# uses, with a private apt state and cache (apt checks them against Debian's
# archive keys), and unpacked with dpkg-deb: nothing is installed on the
# machine and no root is needed. The toolchain files in cmake/toolchains/ call
# this when their sysroot is missing.
#
# Usage: scripts/make-sysroot.sh ARCH SYSROOT
#   ARCH     amd64 or arm64 (Debian's names)
#   SYSROOT  the folder to make (made anew; the apt state goes beside it)
set -euo pipefail

arch=${1:?usage: scripts/make-sysroot.sh amd64|arm64 SYSROOT}
sysroot=${2:?usage: scripts/make-sysroot.sh amd64|arm64 SYSROOT}
case $arch in
  amd64) triplet=x86_64-linux-gnu ;;
  arm64) triplet=aarch64-linux-gnu ;;
  *) echo "make-sysroot: unknown architecture $arch (amd64 or arm64)" >&2; exit 2 ;;
esac
floor_release=bullseye

for tool in apt-get dpkg-deb; do
  command -v $tool >/dev/null || { echo "make-sysroot: $tool is missing" >&2; exit 1; }
done
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
[[ -f $keyring ]] || { echo "make-sysroot: $keyring is missing (debian-archive-keyring)" >&2; exit 1; }

# The mirror of the machine's own Debian release, as apt knows it.
own_release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
mirror=$(apt-get indextargets --format '$(SITE) $(RELEASE)' 2>/dev/null |
  awk -v r="$own_release" '$2 == r { print $1; exit }')
if [[ -z $mirror ]]; then
  echo "make-sysroot: no Debian mirror found in this machine's apt sources (release '$own_release')" >&2
  exit 1
fi

sysroot=$(realpath -m "$sysroot")
apt_dir=$sysroot.apt
rm -rf "$sysroot" "$apt_dir"
mkdir -p "$apt_dir"/{lists/partial,archives/partial,debs} "$apt_dir/etc/preferences.d" \
  "$apt_dir/etc/apt.conf.d"
: >"$apt_dir/status"
cat >"$apt_dir/sources.list" <<EOF
deb [arch=$arch signed-by=$keyring] $mirror $floor_release main
deb [arch=$arch signed-by=$keyring] $mirror $own_release main
EOF
apt_options=(
  -o "APT::Sandbox::User=$(id -un)"
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=/nonexistent"
  -o "Dir::Etc::Parts=$apt_dir/etc/apt.conf.d"
  -o "Dir::Etc::PreferencesParts=$apt_dir/etc/preferences.d"
  -o "Dir::State=$apt_dir"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::State::status=$apt_dir/status"
  -o "Dir::Cache=$apt_dir"
  -o "Dir::Cache::Archives=$apt_dir/archives"
  -o "APT::Architecture=$arch"
  -o "APT::Architectures=$arch"
  -o "Debug::NoLocking=true"
)
echo "make-sysroot: fetching the package lists of $floor_release and $own_release ($arch)" >&2
apt-get "${apt_options[@]}" -qq update >&2

# glibc and the kernel headers from the floor release; the libraries the
# program links statically from this machine's release.
packages=(
  libc6/$floor_release libc6-dev/$floor_release linux-libc-dev/$floor_release
  libcrypt1/$floor_release libcrypt-dev/$floor_release
  libssl-dev/$own_release libicu-dev/$own_release zlib1g-dev/$own_release
  libzstd-dev/$own_release libgtest-dev/$own_release libgmock-dev/$own_release
)
echo "make-sysroot: fetching ${packages[*]}" >&2
(cd "$apt_dir/debs" && apt-get "${apt_options[@]}" -qq download "${packages[@]}" >&2)

mkdir -p "$sysroot"
for deb in "$apt_dir"/debs/*.deb; do
  dpkg-deb -x "$deb" "$sysroot"
done

# The libraries' absolute symbolic links (libm.so -> /lib/...) would lead the
# linker out of the sysroot into this machine's glibc: each becomes relative.
while IFS= read -r link; do
  target=$(readlink "$link")
  if [[ $target == /* ]]; then
    ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$sysroot$target")" "$link"
  fi
done < <(find "$sysroot" -type l)

# Debian 11 keeps glibc's libraries in /lib; the linker scripts (libc.so) name
# them there, which the linker looks up inside the sysroot.
[[ -f $sysroot/usr/lib/$triplet/libc.so && -e $sysroot/lib/$triplet/libc.so.6 ]] ||
  { echo "make-sysroot: the sysroot has no glibc for $triplet" >&2; exit 1; }
[[ -f $sysroot/usr/lib/$triplet/libssl.a && -f $sysroot/usr/lib/$triplet/libicuuc.a ]] ||
  { echo "make-sysroot: the sysroot has no static OpenSSL or ICU for $triplet" >&2; exit 1; }
rm -rf "$apt_dir"
echo "make-sysroot: $sysroot ($arch, glibc $(ls "$sysroot/lib/$triplet" | sed -n 's/^libc-\(.*\)\.so$/\1/p'))" >&2
