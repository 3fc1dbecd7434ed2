#!/usr/bin/env bash
# The Debian package and `cmake --install`, both from a build of the deb
# preset: `cmake --install` into a scratch prefix and the uninstall target,
# which must leave nothing behind; then the package made with cpack, its
# metadata, its files and their documentation (copyright, changelog, the
# users' README, an example host entry, the manual page), its hardening,
# lintian --pedantic on it where lintian is installed, and the package
# installed with dpkg into a scratch root (no root needed), run, and purged.
#
# Usage: deb_test.sh SOURCE_DIR WORK_DIR [CMAKE [CPACK]]
# WORK_DIR keeps the build between runs, so a rerun only rebuilds what
# changed; everything else goes into a temporary directory.
set -euo pipefail

source_dir=$1
work_dir=$2
cmake=${3:-cmake}
cpack=${4:-cpack}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

for tool in dpkg-deb dpkg-shlibdeps dpkg dpkg-parsechangelog readelf; do
  command -v "$tool" >/dev/null || fail "$tool is missing: run scripts/install-deps.sh test"
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

build_dir=$work_dir/deb
echo "== configure and build $build_dir"
"$cmake" -S "$source_dir" --preset deb -B "$build_dir" >/dev/null
# The default target: the program, its manual page and the compressed changelog.
"$cmake" --build "$build_dir" -j 2

doc=share/doc/vantelmor-client
expected_files() {
  printf '%s\n' "$1bin/vantelmor-client" "$1$doc/README.md" "$1$doc/changelog.gz" "$1$doc/copyright" \
    "$1$doc/mcp-host-entry.json" "$1share/man/man1/vantelmor-client.1.gz" | LC_ALL=C sort
}
files_under() { (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort); }

echo "== cmake --install and the uninstall target"
prefix=$scratch/prefix
mkdir -p "$prefix/share/doc/someone-else" "$prefix/bin"
touch "$prefix/bin/someone-elses-program" "$prefix/share/doc/someone-else/README"
"$cmake" --install "$build_dir" --prefix "$prefix" >/dev/null
installed=$(files_under "$prefix")
expected=$(expected_files "" && printf '%s\n' bin/someone-elses-program share/doc/someone-else/README)
[[ $installed == "$(LC_ALL=C sort <<<"$expected")" ]] ||
  fail "cmake --install put:"$'\n'"$installed"$'\n'"expected:"$'\n'"$expected"
"$cmake" --build "$build_dir" --target uninstall >/dev/null
left=$(cd "$prefix" && find . -mindepth 1 | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
# What was there before the install stays, and nothing else (share/man,
# which the install made, goes with it).
[[ $left == "bin bin/someone-elses-program share share/doc share/doc/someone-else share/doc/someone-else/README " ]] ||
  fail "after the uninstall target, the prefix holds: $left"
[[ ! -e $build_dir/install_manifest.txt ]] || fail "the uninstall target left its manifest"

echo "== cpack -G DEB"
(cd "$build_dir" && "$cpack" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1) ||
  { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
debs=("$scratch"/out/vantelmor-client_*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "expected one vantelmor-client_*.deb, got: ${debs[*]}"
deb=${debs[0]}
echo "built $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
expect_field() {
  local got
  got=$(field "$1")
  [[ $got == "$2" ]] || fail "$1 is '$got', expected '$2'"
}
expect_field Package vantelmor-client
expect_field Version 0.1.0
expect_field Architecture "$(dpkg --print-architecture)"
expect_field Homepage https://github.com/vantelmor/vantelmor-client
[[ -n $(field Maintainer) ]] || fail "no Maintainer"
[[ -n $(field Section) ]] || fail "no Section"
[[ $(field Description) == *"Model Context Protocol"* ]] || fail "Description: $(field Description)"

depends=$(field Depends)
echo "Depends: $depends"
# The libraries the binary really links, whatever their Debian names on this
# release (libssl3 or libssl3t64, libicu72 or later).
for lib in 'libc6' 'libstdc\+\+6' 'libssl3(t64)?' 'libicu[0-9]+'; do
  [[ $depends =~ (^|, )$lib( |,|$) ]] || fail "Depends does not name $lib: $depends"
done
[[ $depends != *libasan* && $depends != *libubsan* ]] || fail "Depends names a sanitizer: $depends"

echo "== unpack"
root=$scratch/root
dpkg-deb -x "$deb" "$root"
binary=$root/usr/bin/vantelmor-client
[[ -x $binary ]] || fail "the package holds no usr/bin/vantelmor-client"
files=$(files_under "$root")
[[ $files == "$(expected_files usr/)" ]] ||
  fail "the package holds:"$'\n'"$files"$'\n'"expected:"$'\n'"$(expected_files usr/)"

echo "== documentation"
version=$(field Version)
man_page=usr/share/man/man1/vantelmor-client.1.gz
# Compressed as gzip -9n does it (no name, no time stamp), so a rebuild gives
# the same bytes: decompressing and compressing again must give the file back.
for gz in "usr/$doc/changelog.gz" "$man_page"; do
  gzip -dc "$root/$gz" | gzip -9n | cmp -s - "$root/$gz" || fail "$gz is not compressed with gzip -9n"
done
gzip -dc "$root/usr/$doc/changelog.gz" >"$scratch/changelog"
changelog_version=$(dpkg-parsechangelog -l "$scratch/changelog" -S Version) ||
  fail "the changelog does not parse: $(cat "$scratch/changelog")"
[[ $changelog_version == "$version" ]] ||
  fail "the changelog's latest entry is $changelog_version, the package $version"
[[ $(dpkg-parsechangelog -l "$scratch/changelog" -S Source) == vantelmor-client ]] ||
  fail "the changelog is not vantelmor-client's"

copyright=$root/usr/$doc/copyright
[[ $(head -1 "$copyright") == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]] ||
  fail "the copyright file is not in the machine-readable format: $(head -1 "$copyright")"
grep -qx 'Files: \*' "$copyright" || fail "the copyright file has no 'Files: *' paragraph"
grep -qx 'Copyright: 2026 the vantelmor-client authors' "$copyright" || fail "the copyright file names no holder"
for licence in 'License: Expat' 'License: MPL-2.0'; do
  grep -qx "$licence" "$copyright" || fail "the copyright file has no '$licence'"
done
copyright_text=$(tr -s ' \n' '  ' <"$copyright")
for component in 'OpenSSL 3 (Apache-2.0)' 'ICU (the Unicode licence)' 'GNU C++ library' \
  THIRD-PARTY-NOTICES; do
  [[ $copyright_text == *"$component"* ]] || fail "the copyright file does not name $component"
done

grep -q '"command": "/usr/bin/vantelmor-client"' "$root/usr/$doc/mcp-host-entry.json" ||
  fail "the example host entry does not name /usr/bin/vantelmor-client"
if command -v node >/dev/null; then
  node -e 'JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"))' \
    "$root/usr/$doc/mcp-host-entry.json" || fail "the example host entry is not JSON"
fi
grep -q 'apt purge vantelmor-client' "$root/usr/$doc/README.md" || fail "the README is not the users' one"

gzip -dc "$root/$man_page" >"$scratch/man"
grep -q "^\.TH VANTELMOR-CLIENT 1 .* \"vantelmor-client $version\"" "$scratch/man" ||
  fail "the manual page's title names no version $version: $(grep '^\.TH' "$scratch/man")"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS 'HOST ENTRY' ENVIRONMENT 'WATCHING A CALL' \
  'EXIT STATUS' 'COMMON ERRORS' FILES; do
  grep -qx "\.SH \"\?$section\"\?" "$scratch/man" || fail "the manual page has no $section section"
done
for word in VANTELMOR_URL VANTELMOR_LOG mcpServers -\\-version; do
  grep -qF -- "$word" "$scratch/man" || fail "the manual page does not mention $word"
done
if command -v groff >/dev/null; then
  warnings=$(LC_ALL=C.UTF-8 groff -man -ww -z -Tutf8 "$scratch/man" 2>&1)
  [[ -z $warnings ]] || fail "groff warns about the manual page:"$'\n'"$warnings"
fi

echo "== hardening"
dynamic=$(readelf -d "$binary")
[[ $dynamic == *BIND_NOW* ]] || fail "the binary is not linked with -z now"
[[ $(readelf -lW "$binary") == *GNU_RELRO* ]] || fail "the binary has no RELRO segment"
[[ $(readelf -sW --dyn-syms "$binary") =~ __[a-z]+_chk@ ]] ||
  fail "the binary calls no fortified function (_FORTIFY_SOURCE)"
! grep -qE '\] \.(comment|note) ' <<<"$(readelf -SW "$binary")" ||
  fail "the binary keeps a .comment or .note section"

if command -v lintian >/dev/null; then
  echo "== lintian --pedantic"
  # The tags left are those no change of ours can mend, each with why.
  accepted=(
    # Built with _FORTIFY_SOURCE=2 (the test checks below that it calls
    # __memcpy_chk, which lintian passes over): every call of the functions
    # lintian counts (read, recv, poll, ppoll) has a size the compiler either
    # proves safe or cannot know, so none needs a checked form.
    hardening-no-fortify-functions
    # An experimental tag of Debian 13's lintian that reads three bytes of
    # machine code as a misspelt word; which bytes it finds changes with the
    # code, and no text of ours says "wTH".
    "spelling-error-in-binary wTH with"
  )
  lintian_status=0
  lintian_out=$(lintian --pedantic --display-info --display-experimental "$deb" 2>&1) ||
    lintian_status=$?
  complaints=$(grep -E '^[EWIPX]: ' <<<"$lintian_out" | grep -vF -f <(printf ': %s\n' "${accepted[@]}") ||
    true)
  [[ -z $complaints ]] || fail "lintian (exit $lintian_status):"$'\n'"$lintian_out"
  echo "lintian --pedantic: no tag"
else
  echo "== lintian is not installed: skipped (scripts/install-deps.sh test installs it)"
fi

echo "== dpkg -i and dpkg --purge in a scratch root"
dpkg_root=$scratch/dpkg-root
mkdir -p "$dpkg_root/var/lib/dpkg/info" "$dpkg_root/var/lib/dpkg/updates" \
  "$dpkg_root/var/lib/dpkg/triggers"
: >"$dpkg_root/var/lib/dpkg/status"
: >"$dpkg_root/var/lib/dpkg/available"
dpkg_in_root() {
  # The libraries it depends on are this machine's, not the scratch root's.
  # dpkg looks for ldconfig and start-stop-daemon on PATH, which for a user
  # who is not root (Debian 13's default) holds no sbin folder.
  PATH="$PATH:/usr/local/sbin:/usr/sbin:/sbin" \
    dpkg --root="$dpkg_root" --force-not-root --force-depends --force-script-chrootless \
    --log=/dev/null "$@"
}
dpkg_in_root --install "$deb" >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log" >&2; fail "dpkg --install failed"; }
[[ $(files_under "$dpkg_root" | grep -v '^var/lib/dpkg/') == "$(expected_files usr/)" ]] ||
  fail "dpkg --install put: $(files_under "$dpkg_root" | grep -v '^var/lib/dpkg/')"
dpkg_in_root --purge vantelmor-client >>"$scratch/dpkg.log" 2>&1 ||
  { cat "$scratch/dpkg.log" >&2; fail "dpkg --purge failed"; }
left=$(cd "$dpkg_root" && find . -mindepth 1 -not -path './var*' | sed 's|^\./||' | tr '\n' ' ')
[[ -z $left ]] || fail "dpkg --purge left: $left"

echo "== run"
request='{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"deb-test","version":"1"}}}'
expected='{"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2024-11-05","serverInfo":{"name":"vantelmor-client","version":"0.1.0"}}}'
status=0
reply=$(printf '%s\n' "$request" | VANTELMOR_URL=http://127.0.0.1:9/ "$binary" 2>"$scratch/stderr") ||
  status=$?
[[ $status -eq 0 ]] || { cat "$scratch/stderr" >&2; fail "the unpacked binary exited with $status"; }
[[ $reply == "$expected" ]] || fail "initialize reply was: $reply"
echo "PASS: $(basename "$deb") installs, uninstalls, carries its documentation and answers initialize"
