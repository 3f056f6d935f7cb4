#!/usr/bin/env bash
# End to end: the real vantorel program on a headless X server, with the resolver's and the
# advertisement server's host names pointing at the loopback stand-in of the maker's service
# (standin/resolver_standin.py), serving HTTPS with a certificate made here. A private mount and
# network namespace (unshare, as root) holds the hosts file, the CA bundle with the test's own
# authority in it and a loopback of its own, so nothing outside changes and nothing leaves the
# machine.
#
# A real click on 解析; the output box is read back through the clipboard; the stand-in's log
# shows the resolver request and the panel's page request with its user agent; the page panel
# paints every row its group box shows; Esc closes the program. A screenshot of the window is
# kept in the artifact directory. The program runs with no setting a user would not have.
#
# Usage: end_to_end.sh VANTOREL_PROGRAM ARTIFACT_DIR
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
program=$(realpath "$1")
artifacts=$(mkdir -p "$2" && realpath "$2")

fail() { echo "end_to_end: $*" >&2; exit 1; }
# shellcheck source=scripts/lib/session.sh
source "$here/../../scripts/lib/session.sh"

if [ "${VANTOREL_E2E_INSIDE:-}" != 1 ]; then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo -n)
  exec "${as_root[@]}" env VANTOREL_E2E_INSIDE=1 ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
    timeout 120 unshare --mount --net --fork bash "$0" "$program" "$artifacts"
fi

session_begin vantorel-e2e || fail "$session_error"

ip link set lo up
# Name lookups that ask only for address families the machine has a non-loopback address in
# (AI_ADDRCONFIG, as the web view's resolver does) would find nothing on a bare loopback: a
# link of its own (a dummy one, or else a pair of virtual ends) gives the namespace an address.
if ip link add vantorel0 type dummy 2>/dev/null; then
  ip addr add 10.254.254.1/32 dev vantorel0
  ip link set vantorel0 up
else
  ip link add vantorel0 type veth peer name vantorel1 || fail "no link for a non-loopback address"
  ip addr add 10.254.254.1/30 dev vantorel0
  ip link set vantorel0 up
  ip link set vantorel1 up
fi
mount --make-rprivate /

# An authority of the test's own and a certificate for both host names, signed by it.
hosts="api.quillmarsh.example ad.quillmarsh.example"
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=vantorel end-to-end authority" \
  -keyout "$work/ca.key" -out "$work/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=api.quillmarsh.example" \
  -keyout "$work/server.key" -out "$work/server.csr" 2>/dev/null
printf 'subjectAltName=DNS:api.quillmarsh.example,DNS:ad.quillmarsh.example\n' > "$work/san.ext"
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" \
  -CAcreateserial -days 1 -extfile "$work/san.ext" -out "$work/server.pem" 2>/dev/null
cat /etc/ssl/certs/ca-certificates.crt "$work/ca.pem" > "$work/bundle.crt"
mount --bind "$work/bundle.crt" /etc/ssl/certs/ca-certificates.crt
printf '127.0.0.1 localhost %s\n' "$hosts" > "$work/hosts"
mount --bind "$work/hosts" /etc/hosts

# The stand-in on the HTTPS port the host names are asked at.
session_start_standin 10 --cert "$work/server.pem" --key "$work/server.key" --https-port 443 \
  --log "$work/requests.log" --lifetime 300 || fail "$session_error"

# A display of its own; Xvfb picks the number.
session_start_display 10 || fail "Xvfb did not start"

"$program" > "$work/program.log" 2>&1 &
program_pid=$!
session_track_pid "$program_pid"
session_wait_for_window 30 || fail "$session_error: $(cat "$work/program.log")"
sleep 1

# 按钮1 at (456, 26), 56 x 32; 编辑框2 at (7, 128), 521 x 168.
xdotool mousemove $((X + 484)) $((Y + 42)) click 1
expected_value="https://dl.quillmarsh.example/ycwordart/10530592.png"
output=""
for _ in $(seq 1 40); do
  sleep 0.5
  xdotool mousemove $((X + 260)) $((Y + 210)) click 1 key ctrl+a key ctrl+c
  output=$(timeout 5 xclip -selection clipboard -o 2>/dev/null | tr -d '\r') || output=""
  [ "$(printf '%s\n' "$output" | sed -n 2p)" = "$expected_value" ] && break
done

stamp=$(printf '%s\n' "$output" | sed -n 1p)
value=$(printf '%s\n' "$output" | sed -n 2p)
[ "$value" = "$expected_value" ] || fail "the entry is not the address: [$output]"
printf '%s\n' "$stamp" | grep -Eq '^[0-9]+年[0-9]+月[0-9]+日([0-9]+时([0-9]+分([0-9]+秒)?)?)?$' ||
  fail "the first line is not a time stamp: [$stamp]"

sample="https://www.ferrostock.example/ycwordart/10530592.html"
grep -qF "GET /api/ferrostock.php?url=$sample&fs=1 HTTP/1.1" "$work/requests.log" ||
  fail "no resolver request: $(cat "$work/requests.log")"
agent="Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/78.0.3904.108 Safari/537.36"
for _ in $(seq 1 100); do grep -qF "GET /gg/ HTTP/1.1" "$work/requests.log" && break; sleep 0.2; done
grep -qF "GET /gg/ HTTP/1.1	$agent" "$work/requests.log" ||
  fail "the panel did not ask for its page with its user agent: $(cat "$work/requests.log")"

# The page panel (512 x 136 at (10, 320), of which 分组框1 shows the top 112 rows) paints all of
# them: a strip at the panel's right edge, where the stand-in's page has no text, is the page's
# background colour from the panel's top row down.
painted=0
for _ in $(seq 1 20); do
  import -window root "$artifacts/end_to_end.png" || true
  strip=$(convert "$artifacts/end_to_end.png" -crop "24x112+$((X + 482))+$((Y + 320))" +repage \
    -unique-colors -format '%k %[hex:p{0,0}]' info: 2>/dev/null) || strip=""
  [ "$strip" = "1 2563A8" ] && { painted=1; break; }
  sleep 0.5
done
[ "$painted" = 1 ] || fail "the page panel left rows unpainted (see $artifacts/end_to_end.png)"

xdotool mousemove $((X + 200)) $((Y + 42)) click 1 key Escape
for _ in $(seq 1 50); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$program_pid" 2>/dev/null; then fail "Esc did not close the program"; fi
wait "$program_pid" || fail "the program ended with status $?: $(cat "$work/program.log")"
echo "end_to_end: the entry [$stamp / $value]; screenshot in $artifacts/end_to_end.png"
