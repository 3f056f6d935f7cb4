#!/usr/bin/env bash
# Memory at rest: what the running tool holds, all its processes together (the program and the web
# engine's processes it starts: WebKitNetworkProcess, WebKitWebProcess, and whatever else descends
# from it), once it has settled after start, and again after each round of presses of 解析 against
# the loopback stand-in of the resolver service. After the resolves the tool should have grown by
# no more than the entries' own text: the output box holds every entry, which costs its GBK text
# (what the program hands the box) plus the widget's UTF-8 copy, roughly; that text is measured
# from the box itself at the end of the run.
#
#   bench/memory_at_rest.sh [--resolves N] [--rounds R] [--program PATH] [--reference PATH]
#                           [--keep DIR] [-- PROGRAM-OPTIONS...]
#
# Defaults: 1000 resolves a round, 2 rounds (so that growth which keeps going, a leak, shows apart
# from a one-time warm-up: caches, fonts, the TLS library, allocator arenas), the program and the
# reference of the default preset (build/default/app/vantorel, build/default/bench/bare_curl_memory,
# built when missing or stale). What follows "--" goes to the program, e.g.
# "-- --sample-page http://127.0.0.1/a/1.html". --keep DIR keeps, for looking into a growth, each
# figure's /proc/PID/smaps of every process (DIR/smaps.FIGURE.PID), the program's output and the
# output box's text. `cmake --build --preset default --target memory_at_rest` builds both programs
# and runs this with its defaults (about six minutes on this machine of two cores).
#
# It starts its own virtual display (Xvfb), the stand-in (standin/resolver_standin.py, on
# loopback only) and the program pointed at it with --resolver-host and --ad-page. A figure is
# taken once the whole process tree has settled: its resident size (sum of Rss) has moved by less
# than 128 KiB over five seconds, looked at each second, for at most 90 seconds. Each figure reads
# /proc/PID/smaps_rollup (Rss, Pss) of every process in the tree. The presses are paced by the
# stand-in's count of answered resolver requests (GET /standin/served): the next press only once
# the previous one's request has been answered, so that every press is one resolve; each waits at
# most 40 s (the request's own limit is 30 s). At the end the output box's text is copied out
# (Ctrl+A, Ctrl+C, the clipboard) to count the entries and measure their text.
#
# The reference in the same run, bench/bare_curl_memory.cc: a bare program that links libcurl and
# makes one round of the same GETs of the stand-in (a fresh easy handle each), with its own Rss,
# Pss and anonymous memory after start, after the first GET and after the round. What the first
# HTTPS request pages in of the TLS library is a cost any program that makes one pays, once.
#
# Prints one table: each process's Rss and Pss (KiB) at each figure, the totals, the growth over
# each span (start to each round, the first round to the last), the entries' text added over it
# (GBK bytes + UTF-8 bytes) and whether the growth is within it: the whole Rss, and its anonymous
# part (what the processes hold, as against library pages mapped in). Pss is shown but judges
# nothing: a shared page's share changes whenever another process maps or drops the same file.
# Below, the reference's figures and the mappings that moved. Exits 0 when every press came back
# as one resolve and one entry (the figures are printed either way), 1 when the run could not be
# made (no window, a press unanswered, entries missing, the reference failing).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root" || exit 1

say() { echo "memory_at_rest: $*" >&2; }
fail() { say "$*"; exit 1; }
# shellcheck source=scripts/lib/session.sh
source scripts/lib/session.sh

resolves=1000
rounds=2
program=""
reference=""
keep=""
program_options=()
while [ $# -gt 0 ]; do
  case $1 in
    --resolves) resolves=${2:?}; shift 2 ;;
    --rounds) rounds=${2:?}; shift 2 ;;
    --program) program=${2:?}; shift 2 ;;
    --reference) reference=${2:?}; shift 2 ;;
    --keep) keep=${2:?}; shift 2 ;;
    --) shift; program_options=("$@"); break ;;
    -h | --help) sed -n '2,/^set -uo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) fail "unknown argument $1 (--help lists them)" ;;
  esac
done
[[ $resolves =~ ^[1-9][0-9]*$ && $rounds =~ ^[1-9][0-9]*$ ]] ||
  fail "--resolves and --rounds take a positive number"

for tool in Xvfb xdotool xclip iconv python3; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
done
if [ -z "$program" ] || [ -z "$reference" ]; then
  [ -f build/default/build.ninja ] || cmake --preset default >/dev/null || fail "cmake --preset default failed"
  cmake --build --preset default --target vantorel bare_curl_memory >/dev/null ||
    fail "the tool or the reference did not build"
  program=${program:-$root/build/default/app/vantorel}
  reference=${reference:-$root/build/default/bench/bare_curl_memory}
fi
[ -x "$program" ] || fail "no program at $program"
[ -x "$reference" ] || fail "no reference program at $reference"
if [ -n "$keep" ]; then
  { mkdir -p "$keep" && keep=$(cd "$keep" && pwd); } || fail "no folder $keep"
fi

# With --keep, what is looked into afterwards is copied out before the session's folder goes.
# shellcheck disable=SC2317  # called by the session's EXIT trap
keep_files() {
  [ -n "$keep" ] && cp "$work"/program.log "$work"/box.txt "$work"/smaps.* "$keep/" 2>/dev/null
}
session_begin vantorel-memory keep_files || fail "$session_error"

# --- The stand-in. ---
session_start_standin 30 --lifetime 7200 || fail "$session_error"
resolver_host=$session_resolver_host
ad_page=$session_ad_page
status_port=$(sed -n 's|.*ad-page=http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' <<<"$session_ready")
[ -n "$status_port" ] || fail "unexpected stand-in address: $session_ready"

# The stand-in's count of answered requests of one kind, over plain HTTP on loopback (bash's own
# /dev/tcp: no client program started for each of the thousands of looks).
served() {
  local kind=$1 line count=""
  exec 9<>"/dev/tcp/127.0.0.1/$status_port" || { echo -1; return; }
  printf 'GET /standin/served HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' >&9
  while IFS= read -r -t 5 line <&9; do
    line=${line%$'\r'}
    [[ $line == "$kind "* ]] && count=${line#"$kind "}
  done
  exec 9<&-
  echo "${count:--1}"
}

# --- The display and the tool. ---
session_start_display 10 || fail "$session_error"

"$program" --resolver-host "$resolver_host" --ad-page "$ad_page" "${program_options[@]}" \
  >"$work/program.log" 2>&1 &
program_pid=$!
session_track_pid "$program_pid"
session_wait_for_window 60 || fail "$session_error: $(cat "$work/program.log")"
for _ in $(seq 1 300); do [ "$(served page)" -ge 1 ] && break; sleep 0.1; done
[ "$(served page)" -ge 1 ] || fail "the panel never asked for its page"

# --- Figures. ---
# The program and every process below it, by parent links.
tree_pids() {
  local -A children=()
  local stat pid ppid rest
  for stat in /proc/[0-9]*/stat; do
    read -r rest 2>/dev/null <"$stat" || continue
    pid=${rest%% *}
    rest=${rest##*) }  # past the command name, which may hold blanks
    ppid=$(cut -d' ' -f2 <<<"$rest")
    children[$ppid]+=" $pid"
  done
  local queue=("$program_pid") out=()
  while [ ${#queue[@]} -gt 0 ]; do
    pid=${queue[0]}
    queue=("${queue[@]:1}")
    out+=("$pid")
    for child in ${children[$pid]:-}; do queue+=("$child"); done
  done
  echo "${out[@]}"
}

# One line per process: PID NAME RSS_KIB PSS_KIB ANONYMOUS_KIB. With a figure's number, each
# process's whole smaps is kept too (work/smaps.FIGURE.PID), to tell what grew.
snapshot() {
  local pid name rss pss anon
  for pid in $(tree_pids); do
    name=$(cat "/proc/$pid/comm" 2>/dev/null) || continue
    read -r rss pss anon < <(awk '/^Rss:/ {r=$2} /^Pss:/ {p=$2} /^Anonymous:/ {a=$2}
      END {print r+0, p+0, a+0}' "/proc/$pid/smaps_rollup" 2>/dev/null) || continue
    echo "$pid $name $rss $pss $anon"
    [ $# -gt 0 ] && cat "/proc/$pid/smaps" >"$work/smaps.$1.$pid" 2>/dev/null
  done
}

# Rss by mapped file (anonymous mappings as "[anonymous]") in one kept smaps: NAME KIB lines.
rss_by_mapping() {
  awk '/^[0-9a-f]+-[0-9a-f]+ / {name = (NF >= 6 ? $6 : "[anonymous]")}
       /^Rss:/ {rss[name] += $2}
       END {for (n in rss) print n, rss[n]}' "$1" 2>/dev/null
}

# The mappings of one process whose Rss moved by 64 KiB or more from figure A to figure B.
grown_mappings() {
  local a=$1 b=$2 pid=$3
  [ -f "$work/smaps.$a.$pid" ] && [ -f "$work/smaps.$b.$pid" ] || return 0
  awk 'FNR == 1 {file++} file == 1 {before[$1] = $2; names[$1]} file == 2 {after[$1] = $2; names[$1]}
       END {for (n in names) {d = after[n] - before[n]; if (d >= 64 || d <= -64) print d, n}}' \
    <(rss_by_mapping "$work/smaps.$a.$pid") <(rss_by_mapping "$work/smaps.$b.$pid") | sort -rn
}

total_rss() { snapshot | awk '{s += $3} END {print s+0}'; }

# Waits until the tree's resident size has held within 128 KiB for five looks a second apart.
settle() {
  local samples=() lo hi
  for _ in $(seq 1 90); do
    sleep 1
    kill -0 "$program_pid" 2>/dev/null || fail "the tool ended: $(cat "$work/program.log")"
    samples+=("$(total_rss)")
    [ ${#samples[@]} -lt 5 ] && continue
    samples=("${samples[@]: -5}")
    lo=$(printf '%s\n' "${samples[@]}" | sort -n | head -n 1)
    hi=$(printf '%s\n' "${samples[@]}" | sort -n | tail -n 1)
    [ $((hi - lo)) -lt 128 ] && return 0
  done
  say "the tool did not settle within 90 s (last looks: ${samples[*]} KiB); taking the figure anyway"
}

labels=("after start")
settle
snapshot 0 >"$work/figure.0"

# --- The presses. ---
timeout 10 xdotool mousemove $((X + 484)) $((Y + 42))  # 按钮1 at (456, 26), 56 x 32
base=$(served resolver)
[ "$base" -ge 0 ] || fail "the stand-in's count cannot be read"
done_presses=0
started=$SECONDS
for round in $(seq 1 "$rounds"); do
  for _ in $(seq 1 "$resolves"); do
    timeout 10 xdotool click 1 || fail "xdotool could not press 解析"
    done_presses=$((done_presses + 1))
    deadline=$((SECONDS + 40))
    until [ "$(served resolver)" -ge $((base + done_presses)) ]; do
      [ "$SECONDS" -lt "$deadline" ] || fail "press $done_presses was not answered within 40 s"
      kill -0 "$program_pid" 2>/dev/null || fail "the tool ended: $(cat "$work/program.log")"
      sleep 0.005
    done
  done
  say "round $round: $resolves resolves answered ($((SECONDS - started)) s so far)"
  settle
  snapshot "$round" >"$work/figure.$round"
  labels+=("after $((round * resolves))")
done
answered=$(($(served resolver) - base))

# --- The entries, read out of the box once every figure is taken. ---
sleep 1
timeout 10 xdotool mousemove $((X + 260)) $((Y + 210)) click 1 key ctrl+a key ctrl+c
sleep 1
timeout 30 xclip -selection clipboard -o >"$work/box.txt" 2>/dev/null || : >"$work/box.txt"
stamp='^[0-9]+年[0-9]+月[0-9]+日([0-9]+时([0-9]+分([0-9]+秒)?)?)?'$'\r''?$'
entries=$(grep -Ec "$stamp" "$work/box.txt")

# --- The reference: the same GETs from a bare libcurl program, once the tool's are counted. ---
reference_url="https://$resolver_host/api/ferrostock.php?url=https://www.ferrostock.example/ycwordart/10530592.html&fs=1"
reference_ok=true
timeout 600 "$reference" "$reference_url" "$resolves" >"$work/reference.txt" 2>&1 || reference_ok=false

# The text of the first K entries: UTF-8 bytes as the box holds them, and GBK bytes.
entry_bytes() {
  local count=$1 end
  end=$(grep -Enm "$count" "$stamp" "$work/box.txt" | tail -n 1 | cut -d: -f1)
  [ -n "$end" ] || { echo "0 0"; return; }
  head -n $((end + 1)) "$work/box.txt" >"$work/entries.utf8"
  echo "$(iconv -f UTF-8 -t GBK "$work/entries.utf8" | wc -c) $(wc -c <"$work/entries.utf8")"
}

# --- The table. ---
{
  echo "vantorel memory at rest: $resolves resolves a round against the loopback stand-in, KiB"
  echo "(Rss and Pss from /proc/PID/smaps_rollup; growth is since 'after start')"
  echo
  printf '%-22s' "process"
  for label in "${labels[@]}"; do printf '%22s' "$label Rss/Pss"; done
  echo
  awk '{print $2" ("$1")"}' "$work"/figure.* | sort -u | while read -r who; do
    pid=${who##*(}
    pid=${pid%)}
    printf '%-22s' "$who"
    for i in $(seq 0 "$rounds"); do
      line=$(awk -v p="$pid" '$1 == p' "$work/figure.$i")
      if [ -n "$line" ]; then
        read -r _ _ rss pss _ <<<"$line"
        printf '%22s' "$rss / $pss"
      else
        printf '%22s' "-"
      fi
    done
    echo
  done
  printf '%-22s' "all processes"
  for i in $(seq 0 "$rounds"); do
    printf '%22s' "$(awk '{r += $3; p += $4} END {print r+0 " / " p+0}' "$work/figure.$i")"
  done
  echo
  echo
  # Totals of a figure (all processes, or one PID): Rss Pss Anonymous.
  sums() { awk -v p="${2:-}" 'p == "" || $1 == p {r += $3; s += $4; a += $5}
    END {print r+0, s+0, a+0}' "$work/figure.$1"; }
  echo "growth (KiB) of all processes together, and of the program alone; Anon is the part of Rss"
  echo "that is anonymous memory (heaps, what the processes hold), the rest is mapped files"
  echo "(library code and data paged in, fonts). Pss moves with other processes that map the same"
  echo "files (another program's WebKit, a build), so the verdicts go by Rss and Anon. The entries'"
  echo "text is that of the entries added over the span: GBK + UTF-8 bytes."
  printf '%-20s %8s %8s %8s %9s %9s %8s %8s %8s %8s\n' "span" "Rss" "Pss" "Anon" "tool Rss" \
    "tool Anon" "entries" "text" "Rss<=" "Anon<="
  spans=()
  for i in $(seq 1 "$rounds"); do spans+=("0 $i"); done
  [ "$rounds" -ge 2 ] && spans+=("1 $rounds")
  for span in "${spans[@]}"; do
    read -r a b <<<"$span"
    read -r rssa pssa anona < <(sums "$a")
    read -r rssb pssb anonb < <(sums "$b")
    read -r trssa _ tanona < <(sums "$a" "$program_pid")
    read -r trssb _ tanonb < <(sums "$b" "$program_pid")
    read -r gbka utf8a < <(entry_bytes $((a * resolves)))
    read -r gbkb utf8b < <(entry_bytes $((b * resolves)))
    text=$(((gbkb + utf8b - gbka - utf8a + 1023) / 1024))
    rss_within=no anon_within=no
    [ $((rssb - rssa)) -le "$text" ] && rss_within=yes
    [ $((anonb - anona)) -le "$text" ] && anon_within=yes
    printf '%-20s %8s %8s %8s %9s %9s %8s %8s %8s %8s\n' "${labels[$a]#after } -> ${labels[$b]#after }" \
      "$((rssb - rssa))" "$((pssb - pssa))" "$((anonb - anona))" "$((trssb - trssa))" \
      "$((tanonb - tanona))" "$(((b - a) * resolves))" "$text" "$rss_within" "$anon_within"
  done
  echo "entries' text in all: $gbkb bytes GBK + $utf8b bytes UTF-8 ($((b * resolves)) entries)"
  echo
  if ! $reference_ok; then
    echo "reference: it failed: $(cat "$work/reference.txt")"
  else
    read -r _ brss0 bpss0 banon0 < <(grep '^start ' "$work/reference.txt")
    read -r _ brss1 bpss1 banon1 < <(grep '^first ' "$work/reference.txt")
    read -r _ brssn bpssn banonn < <(grep '^last ' "$work/reference.txt")
    read -r rss0 _ _ < <(sums 0)
    read -r rss1 _ _ < <(sums 1)
    echo "reference, a bare libcurl program making the same GETs (bench/bare_curl_memory.cc):"
    echo "  after start Rss $brss0 / Pss $bpss0 / Anon $banon0; grew after the first GET: Rss" \
      "$((brss1 - brss0)), Pss $((bpss1 - bpss0)), Anon $((banon1 - banon0)); after $resolves GETs:" \
      "Rss $((brssn - brss0)), Pss $((bpssn - bpss0)), Anon $((banonn - banon0))"
    echo "  what moved: $(sed -n 's/^moved //p' "$work/reference.txt")"
    echo "  the tool's growth over the first $resolves against the reference's: Rss" \
      "$((rss1 - rss0)) / $((brssn - brss0))" \
      "= $(awk -v a=$((rss1 - rss0)) -v b=$((brssn - brss0)) 'BEGIN {if (b > 0) printf "%.2f", a / b; else print "-"}')"
  fi
  echo
  echo "what moved by 64 KiB or more, by mapping (KiB):"
  for span in "${spans[@]}"; do
    read -r a b <<<"$span"
    mapfile -t pids < <(awk '{print $1}' "$work/figure.$a")
    for pid in "${pids[@]}"; do
      moved=$(grown_mappings "$a" "$b" "$pid" | awk '{printf "%s%s %+d", sep, $2, $1; sep = ", "}')
      [ -n "$moved" ] || continue
      echo "  ${labels[$a]#after } -> ${labels[$b]#after }, $(awk -v p="$pid" '$1 == p {print $2}' \
        "$work/figure.$a") ($pid): $moved"
    done
  done
  echo "resolves answered by the stand-in: $answered of $done_presses presses;" \
    "entries in the output box: $entries"
}
[ "$answered" -eq "$done_presses" ] || fail "the stand-in answered $answered requests for $done_presses presses"
[ "$entries" -eq "$done_presses" ] || fail "the output box holds $entries entries for $done_presses presses"
$reference_ok || fail "the reference failed"
exit 0
