#!/usr/bin/env bash
# The Modbus E-stop soak: Corvane's own program, built in build/Corvane, reads an E-stop over
# Modbus at the slowest rate its windows take (the four-block poll at Hertz 3, a transfer with a
# refresh of 324 ms) for a long while on a machine loaded by other work, with every request
# answered at once, and counts the times the machine stopped because the E-stop went unread.
# None is the goal. Not run by CI or ctest: it takes half an hour a mode.
#
#   scripts/modbus-soak.sh [--minutes N] [--modes "blocks transfers"] [--timeout MS]
#                          [--loops-per-core N] [--user NAME] [--keep]
#
# Each mode runs its own copy of the program (offscreen) against its own slave: a raw Modbus
# RTU slave on the far end of a socat pseudo-terminal pair that answers every request at once
# and logs each with the time it came and the time it was answered. Both modes run side by
# side. The load is N busy loops per processor (3 by default), started and stopped here. With
# --user the programs run as that user (no right to real-time priority), else as the caller.
# The line and the slave run at a real-time priority where the system allows it, so that their
# own delays do not count against the program.
# At the end, per mode: the trips (the error log's lines for an E-stop that went unread), the
# E-stop requests, the longest time between two of them, the slowest answer, and the load; and
# the times a processor stood still (its real-time watch woke late), which no program rides out.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVANE_BUILD_DIR:-$top/build}
minutes=30
modes="blocks transfers"
timeout_ms=300
loops_per_core=3
run_user=""
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --minutes) minutes=$2; shift 2 ;;
    --modes) modes=$2; shift 2 ;;
    --timeout) timeout_ms=$2; shift 2 ;;
    --loops-per-core) loops_per_core=$2; shift 2 ;;
    --user) run_user=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "modbus-soak: unknown argument $1" >&2; exit 2 ;;
  esac
done
for tool in socat python3 setsid; do
  command -v "$tool" >/dev/null || { echo "modbus-soak: $tool is missing" >&2; exit 1; }
done
[ -x "$build/Corvane/corvane" ] || { echo "modbus-soak: build first (scripts/build.sh)" >&2; exit 1; }

work=$(mktemp -d /tmp/modbus-soak.XXXXXX)
[ -z "$run_user" ] || chmod 755 "$work"
# The line and the slave are not what is measured: where the system allows, they run at a
# real-time priority, so that their own delays under the load do not count against Corvane.
fast=()
if chrt -f 10 true 2>/dev/null; then fast=(chrt -f 10); fi
programs=()
pids=()
loops=()
# The programs end first (their lines still there), then the lines, the slaves and the watch.
end_programs() {
  for p in "${programs[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for p in "${programs[@]}"; do wait "$p" 2>/dev/null || true; done
  programs=()
}
stop_all() {
  end_programs
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for p in "${loops[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ "$keep" = 1 ] || rm -rf "$work"
}
trap stop_all EXIT

# The slave: answers function 3 with 1000 + the register's address (the E-stop's word never
# reads 0, which would be a press), acknowledges writes, and logs "came answered fc address
# count" in seconds of the monotonic clock for every request.
cat >"$work/slave.py" <<'EOF'
import os, select, sys, time, tty

fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
tty.setraw(fd)
log = open(sys.argv[2], "w", buffering=1)

def crc(data):
    c = 0xFFFF
    for b in data:
        c ^= b
        for _ in range(8):
            c = (c >> 1) ^ 0xA001 if c & 1 else c >> 1
    return bytes([c & 0xFF, c >> 8])

def length(buf):
    if len(buf) < 2: return 0
    if buf[1] in (1, 2, 3, 4, 5, 6): return 8
    if buf[1] in (15, 16): return 9 + buf[6] if len(buf) >= 7 else 0
    return -1

buf = b""
came = 0.0
while True:
    ready, _, _ = select.select([fd], [], [], 1.0)
    if not ready: continue
    data = os.read(fd, 512)
    if not data: continue
    if not buf: came = time.monotonic()
    buf += data
    while True:
        n = length(buf)
        if n < 0 or (n and len(buf) >= n and crc(buf[:n - 2]) != buf[n - 2:n]):
            buf = buf[1:]  # out of step: drop a byte
            continue
        if n == 0 or len(buf) < n: break
        req, buf = buf[:n], buf[n:]
        unit, fc = req[0], req[1]
        address = req[2] << 8 | req[3]
        count = req[4] << 8 | req[5]
        if fc in (3, 4):
            body = bytes([unit, fc, 2 * count])
            for a in range(address, address + count):
                body += (1000 + a).to_bytes(2, "big")
        elif fc in (1, 2):
            body = bytes([unit, fc, (count + 7) // 8]) + bytes((count + 7) // 8)
        elif fc in (5, 6):
            body = req[:6]
        else:
            body = req[:6]
        os.write(fd, body + crc(body))
        log.write("%.6f %.6f %d %d %d\n" % (came, time.monotonic(), fc, address, count))
        came = time.monotonic()
EOF

# A watch on the machine itself: on each processor a thread at a real-time priority (where the
# system allows) that wakes every 10 ms and logs each wake-up more than 200 ms late, in seconds
# of the monotonic clock: that processor stood still then, whatever ran on it (a virtual
# machine's processor its host did not run), and no program there could read its E-stop.
cat >"$work/stalls.py" <<'EOF'
import os, sys, threading, time
log = open(sys.argv[1], "w", buffering=1)
lock = threading.Lock()
def watch(cpu):
    os.sched_setaffinity(0, {cpu})
    before = time.monotonic()
    while True:
        time.sleep(0.01)
        now = time.monotonic()
        if now - before > 0.21:
            with lock:
                log.write("%.6f %.3f %d\n" % (before, now - before, cpu))
        before = now
for cpu in sorted(os.sched_getaffinity(0)):
    threading.Thread(target=watch, args=(cpu,), daemon=True).start()
while True:
    time.sleep(60)
EOF

# One mode's program folder, profile and line; started in the background.
start_mode() {
  local mode=$1 dir=$work/$1
  cp -r "$build/Corvane" "$dir"
  mkdir -p "$dir/home" "$dir/Macros/Vexa3Mill"
  local keys="<Syskey1>1</Syskey1><ModBus>1</ModBus><ModPort>1</ModPort><AutoBaud>115200</AutoBaud>"
  keys+="<TIMEOUT>$timeout_ms</TIMEOUT><RTSON>0</RTSON>"
  keys+="<Input25Active>1</Input25Active><Input25Port>0</Input25Port><Input25Pin>2</Input25Pin>"
  keys+="<Input25Neg>1</Input25Neg><Input25Emulated>0</Input25Emulated>"
  local sections=""
  if [ "$mode" = blocks ]; then
    # Block 1 reads the E-stop's registers 0-3 (words 0-3), block 2 registers 10-13 (words
    # 64-67), block 3 writes output words 0-1 to registers 20-21; all at Hertz 3.
    keys+="<ModPlug>0</ModPlug><Hertz>3</Hertz><Prot>3</Prot>"
    keys+="<AutoOn1>1</AutoOn1><AutoType1>1</AutoType1><AutoSlave1>1</AutoSlave1><AutoStart1>0</AutoStart1><AutoEnd1>4</AutoEnd1>"
    keys+="<AutoOn2>1</AutoOn2><AutoType2>1</AutoType2><AutoSlave2>1</AutoSlave2><AutoStart2>10</AutoStart2><AutoEnd2>4</AutoEnd2>"
    keys+="<AutoOn3>1</AutoOn3><AutoType3>0</AutoType3><AutoSlave3>1</AutoSlave3><AutoStart3>20</AutoStart3><AutoEnd3>2</AutoEnd3>"
  else
    keys+="<ModPlug>1</ModPlug>"
    sections="<ModBus><OnOff>1</OnOff></ModBus>"
    # Transfer 0 reads the E-stop's registers 0-3 every 324 ms (the slowest the window takes
    # for it); transfer 1 reads registers 10-13 and transfer 2 writes registers 20-21 every
    # 25 ms, so the line is busy beside it.
    python3 - "$dir/Macros/Vexa3Mill/ModBus.cfg" <<'EOF'
import struct, sys
rows = {0: (0, 4, 1, 1, 1, 324), 1: (10, 4, 1, 1, 1, 25), 2: (20, 2, 4, 1, 1, 25)}
out = bytearray()
for slot in range(64):
    address, count, function, port, slave, refresh = rows.get(slot, (0, 1, 0, 1, 1, 50))
    out += struct.pack("<6i", address, count, function, port, slave, refresh)
    out += b"\x00" + struct.pack("<B", 1 if slot in rows else 0)
open(sys.argv[1], "wb").write(out)
EOF
  fi
  python3 - "$dir/Vexa3Mill.xml" "$keys" "$sections" <<'EOF'
import sys
path, keys, sections = sys.argv[1:4]
text = open(path, encoding="utf-8").read()
text = text.replace("<Preferences>", "<Preferences>" + keys, 1).replace("</profile>", sections + "</profile>", 1)
open(path, "w", encoding="utf-8").write(text)
EOF
  : >"$dir/LastErrors.txt"
  setsid "${fast[@]}" socat -d "pty,raw,echo=0,link=$dir/near,mode=666" "pty,raw,echo=0,link=$dir/far" 2>"$dir/socat.log" &
  pids+=($!)
  for _ in $(seq 100); do [ -e "$dir/near" ] && [ -e "$dir/far" ] && break; sleep 0.1; done
  "${fast[@]}" python3 "$work/slave.py" "$dir/far" "$dir/requests.log" 2>"$dir/slave.err" &
  pids+=($!)
  local as=()
  if [ -n "$run_user" ]; then
    chown -R "$run_user" "$dir"
    as=(setpriv --reuid="$run_user" --regid="$(id -g "$run_user")" --clear-groups)
  fi
  (cd "$dir" && exec "${as[@]}" env -i PATH="$PATH" HOME="$dir/home" XDG_RUNTIME_DIR="$dir/home" \
    XDG_CONFIG_HOME="$dir/home" QT_QPA_PLATFORM=offscreen CORVANE_COM1="$dir/near" \
    ./corvane /p Vexa3Mill >"$dir/program.log" 2>&1) &
  programs+=($!)
}

cores=$(nproc)
echo "modbus-soak: $minutes min a mode ($modes), time-out $timeout_ms ms, $((cores * loops_per_core)) busy loops on $cores processors${run_user:+, the programs as $run_user}; work in $work"
for _ in $(seq $((cores * loops_per_core))); do
  sh -c 'while :; do :; done' &
  loops+=($!)
  disown $!
done
for mode in $modes; do start_mode "$mode"; done
: >"$work/stalls.log"
"${fast[@]}" python3 "$work/stalls.py" "$work/stalls.log" &
pids+=($!)

: >"$work/load.log"
end=$((SECONDS + minutes * 60))
while [ $SECONDS -lt $end ]; do
  cut -d' ' -f1 /proc/loadavg >>"$work/load.log"
  sleep 20
done

# Orderly ends (SIGTERM ends the program as File > Exit does), then the count.
end_programs
for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
for p in "${loops[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
loops=()
python3 - "$work" "$modes" <<'EOF'
import os, sys
work, modes = sys.argv[1], sys.argv[2].split()
loads = [float(l) for l in open(os.path.join(work, "load.log")) if l.strip()] or [0.0]
stalls = [tuple(map(float, l.split()[:2])) for l in open(os.path.join(work, "stalls.log")) if l.strip()]
print("a processor stood still %d time(s), the longest %.3f s" % (len(stalls), max((d for _, d in stalls), default=0.0)))
print("load average over the run: %.1f to %.1f, mean %.1f" % (min(loads), max(loads), sum(loads) / len(loads)))
for mode in modes:
    d = os.path.join(work, mode)
    log = open(os.path.join(d, "LastErrors.txt"), errors="replace").read().splitlines()
    trips = [l for l in log if "the machine stays in its emergency until" in l]
    reqs = [l.split() for l in open(os.path.join(d, "requests.log")) if l.strip()]
    estop = [(float(r[0]), float(r[1])) for r in reqs if r[2] == "3" and r[3] == "0"]
    gaps = [b[0] - a[0] for a, b in zip(estop, estop[1:])]
    slowest = max((b - a for a, b in estop), default=0.0)
    print("%s: %d trip(s); %d requests, %d of the E-stop, the longest time between two %.3f s, "
          "the slowest answer %.3f s" % (mode, len(trips), len(reqs), len(estop), max(gaps, default=0.0), slowest))
    for l in trips:
        print("  " + l)
    # Each time the E-stop went unread for the bound, with the stalls of the whole machine in it.
    for (a, _), (b, _) in zip(estop, estop[1:]):
        if b - a > 0.9:
            stalled = sum(d for t, d in stalls if t < b and t + d > a)
            print("  no read of the E-stop for %.3f s; a processor stood still for %.3f s of it" % (b - a, stalled))
EOF
