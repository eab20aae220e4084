#!/usr/bin/env bash
# .ci/ucrt-root, the maker of the UCRT compiler's tree, run against a
# stand-in debootstrap (which records each call and makes a tree of one
# file), in a GEN_UCRT_ROOT and an apt configuration of the test's own:
#   - the mirror is apt's Debian archive: not a third party's listed first,
#     nor the security archive, nor a disabled stanza whose lists apt has;
#     a mirror+file: source gives the first mirror of its list;
#   - a tree made is whole: in place, of mode 755, marked with its recipe,
#     with its log beside it and no maker's directory left;
#   - a fresh tree is reused, one made 6 days ago too, one made 8 days ago
#     is made anew in its place, with nothing of the old one left;
#   - of two makers at once, the second waits for the first and reuses its
#     tree: one debootstrap between them;
#   - a failed maker keeps the old tree, shows its log's tail, and leaves
#     nothing of its own but its log.
# Each check that fails says so on a line of its own; the test fails if any
# did. Where apt-get or flock is missing, it is skipped (exit 77) with one
# line that says so.
set -uo pipefail
export LC_ALL=C  # ls sorts the names it lists bytewise
maker=$(cd "$(dirname "$0")/.." && pwd)/.ci/ucrt-root
for tool in apt-get flock; do
  if ! command -v "$tool" >/dev/null; then
    echo "ucrt_root: skipped: .ci/ucrt-root needs $tool, which is missing here"
    exit 77
  fi
done

t=$(mktemp -d /tmp/gen-ucrt-root-XXXXXX)
trap 'rm -rf "$t"' EXIT
failed=0
fail() {
  echo "ucrt_root: FAILED: $*"
  failed=1
}
# check WHAT COMMAND...: the command must succeed.
check() {
  local what=$1
  shift
  "$@" || fail "$what"
}

# The stand-in: each call's mirror (its last argument) on a line of
# $t/calls; it waits for $t/go where $t/hold exists, fails where $t/fail
# does, and otherwise makes the compiler's name in the directory it is given.
mkdir -p "$t/bin"
cat >"$t/bin/debootstrap" <<'EOF'
#!/bin/sh
t=${0%/bin/debootstrap}
dir=$4
echo "$5" >>"$t/calls"
if [ -e "$t/hold" ]; then
  i=0
  while [ ! -e "$t/go" ] && [ "$i" -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
fi
if [ -e "$t/fail" ]; then
  echo "E: the stand-in failed, as asked"
  exit 1
fi
mkdir -p "$dir/usr/bin" && echo g++ >"$dir/usr/bin/x86_64-w64-mingw32ucrt-g++"
EOF
chmod +x "$t/bin/debootstrap"
export PATH="$t/bin:$PATH"

# An apt configuration of the test's own ($1, its directory), whose sources
# are $2 (a sources.list) and, in sources.list.d, $3 (deb822 stanzas); each
# release that follows ("FILE-PREFIX ORIGIN LABEL") gets a Release file and
# an empty index among its lists, as apt has them once it has fetched them.
apt_config() {
  local d=$1
  mkdir -p "$d/sources.list.d" "$d/lists/partial" "$d/cache"
  printf '%s' "$2" >"$d/sources.list"
  printf '%s' "$3" >"$d/sources.list.d/more.sources"
  cat >"$d/apt.conf" <<EOF
Dir::Etc::sourcelist "$d/sources.list";
Dir::Etc::sourceparts "$d/sources.list.d";
Dir::State::lists "$d/lists";
Dir::State::status "/dev/null";
Dir::Cache "$d/cache";
APT::Architecture "amd64";
APT::Architectures { "amd64"; };
EOF
  shift 3
  local prefix origin label
  for release; do
    read -r prefix origin label <<<"$release"
    printf 'Origin: %s\nLabel: %s\nArchitectures: amd64\nComponents: main\n' "$origin" \
      "$label" >"$d/lists/${prefix}_Release"
    : >"$d/lists/${prefix}_main_binary-amd64_Packages"
  done
}
apt_config "$t/apt" \
  'deb http://third.example/repo stable main
deb http://security.example/debian-security bookworm-security main
deb http://mirror.example/debian bookworm main
' \
  'Types: deb
URIs: http://disabled.example/debian
Suites: bookworm
Components: main
Enabled: no
' \
  "third.example_repo_dists_stable Third Third" \
  "security.example_debian-security_dists_bookworm-security Debian Debian-Security" \
  "disabled.example_debian_dists_bookworm Debian Debian" \
  "mirror.example_debian_dists_bookworm Debian Debian"
printf '# mirrors\nhttp://first.example/debian\nhttp://second.example/debian\n' >"$t/mirror-list"
apt_config "$t/apt-mirrors" "deb mirror+file:$t/mirror-list bookworm main
" "" "${t//\//_}_mirror-list_dists_bookworm Debian Debian"

recipe="debootstrap --variant=minbase --include=g++-mingw-w64-ucrt64 trixie"
# Run the maker for the tree $t/$1/ucrt64 with apt configuration $2; its
# exit status in $t/$1/ended, its output in $t/$1/said.
make_tree() {
  mkdir -p "$t/$1"
  GEN_UCRT_ROOT="$t/$1/ucrt64" APT_CONFIG="$t/$2/apt.conf" "$maker" >"$t/$1/said" 2>&1
  echo $? >"$t/$1/ended"
}
calls() { [[ -e $t/calls ]] && wc -l <"$t/calls" || echo 0; }
# What directory $1 holds, on one line.
holds() { (cd "$1" && ls -A | tr '\n' ' '); }
# The tree $t/$1/ucrt64 is whole and nothing else stands beside it.
expect_whole() {
  local root=$t/$1/ucrt64
  check "$1: the tree holds the compiler" test -e "$root/usr/bin/x86_64-w64-mingw32ucrt-g++"
  check "$1: the tree is marked with its recipe" test "$(cat "$root/.made" 2>/dev/null)" = "$recipe"
  check "$1: the tree's top has mode 755, not $(stat -c %a "$root")" \
    test "$(stat -c %a "$root")" = 755
  check "$1: beside the tree stand only its lock and log, not: $(holds "$t/$1")" \
    test "$(holds "$t/$1")" = "ended said ucrt64 ucrt64.lock ucrt64.log "
}
ended() { cat "$t/$1/ended"; }

# The mirror, and a whole tree.
make_tree made apt
check "made: exit 0, not $(ended made): $(cat "$t/made/said")" test "$(ended made)" = 0
check "made: one debootstrap, from apt's Debian archive, not: $(cat "$t/calls")" \
  test "$(cat "$t/calls")" = "http://mirror.example/debian/"
expect_whole made
make_tree mirrors apt-mirrors
check "mirrors: the first mirror of the list, not: $(tail -n 1 "$t/calls")" \
  test "$(tail -n 1 "$t/calls")" = "http://first.example/debian"

# Reused while fresh, and at 6 days old; made anew at 8.
for age in now "6 days ago" "8 days ago"; do
  before=$(calls)
  touch -d "$age" "$t/made/ucrt64/.made"
  echo old >"$t/made/ucrt64/old"
  make_tree made apt
  check "made $age: exit 0, not $(ended made): $(cat "$t/made/said")" test "$(ended made)" = 0
  if [[ $age == "8 days ago" ]]; then
    check "made $age: made anew, with one debootstrap" test "$(calls)" = $((before + 1))
    check "made $age: nothing of the old tree left" test ! -e "$t/made/ucrt64/old"
    expect_whole made
  else
    check "made $age: reused, with no debootstrap: $(cat "$t/made/said")" test "$(calls)" = "$before"
    check "made $age: the tree kept" test -e "$t/made/ucrt64/old"
  fi
done

# Two makers at once: the first holds its debootstrap until the second
# says that it waits, or has gone on without waiting (a second debootstrap).
before=$(calls)
touch "$t/hold"
make_tree first apt &
first=$!
for ((i = 0; i < 600 && $(calls) == before; i++)); do sleep 0.1; done
mkdir -p "$t/first"
GEN_UCRT_ROOT="$t/first/ucrt64" APT_CONFIG="$t/apt/apt.conf" "$maker" >"$t/second.said" 2>&1 &
second=$!
for ((i = 0; i < 600; i++)); do
  grep -q waiting "$t/second.said" 2>/dev/null && break
  (($(calls) > before + 1)) && break
  sleep 0.1
done
touch "$t/go"
wait "$first"
wait "$second"
ended2=$?
rm -f "$t/hold" "$t/go"
check "two at once: the first exits 0, not $(ended first)" test "$(ended first)" = 0
check "two at once: the second exits 0, not $ended2: $(cat "$t/second.said")" test "$ended2" = 0
check "two at once: one debootstrap between them, not $(($(calls) - before))" \
  test "$(calls)" = $((before + 1))
check "two at once: the second waits, then reuses the tree: $(cat "$t/second.said")" \
  grep -q "reusing .*, which another run has just made" "$t/second.said"
expect_whole first

# A failed maker over an old tree.
touch -d "8 days ago" "$t/made/ucrt64/.made"
echo old >"$t/made/ucrt64/old"
touch "$t/fail"
make_tree made apt
rm "$t/fail"
check "failed: exits non-zero" test "$(ended made)" != 0
check "failed: shows its log's tail: $(cat "$t/made/said")" \
  grep -q "E: the stand-in failed, as asked" "$t/made/said"
check "failed: the old tree kept" test -e "$t/made/ucrt64/old"
check "failed: the old tree's mark kept" test "$(cat "$t/made/ucrt64/.made")" = "$recipe"
logs=("$t"/made/ucrt64.new.*.log)
check "failed: its log kept, and nothing else of its own, not: $(holds "$t/made")" \
  test "$(holds "$t/made")" = "ended said ucrt64 ucrt64.lock ucrt64.log $(basename "${logs[0]}") "
check "failed: its log holds what debootstrap said" \
  grep -q "E: the stand-in failed, as asked" "${logs[0]}"

if ((failed)); then
  echo "ucrt_root: some checks failed"
  exit 1
fi
echo "ucrt_root: all checks passed"
