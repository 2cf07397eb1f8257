#!/usr/bin/env bash
# Kills an update of a 64 MiB archive with SIGKILL at many points and checks after each kill that the
# archive is either the old one, byte for byte, or the new one, whole and valid. Twice: an archive of
# another program, whose TEX entry is compressed whole, then the same archive once updated by us, whose
# unchanged pieces the update copies.
#
#   kill_during_update.sh ZIP_UPDATE_TOOL
#
# Two kinds of kill points: exact steps of the rewrite (the tool kills itself when the temporary file is
# created, at spread-out writes, before the flush, before the rename, after the commit), and kills from
# outside at times spread over a whole update. QUORNEL_KILL_POINTS sets the number of timed kills (16) and
# QUORNEL_KILL_WRITES the number of write steps (8), for a longer manual run.
set -euo pipefail

tool=$(realpath "$1")
timed=${QUORNEL_KILL_POINTS:-16}
writes=${QUORNEL_KILL_WRITES:-8}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The archive: an 8 MiB texture-like TEX entry in a folder, a text entry and 56 MiB of stored entries.
python3 - <<'PY'
import hashlib, json, os, zipfile
table = bytes((b & 0x0F) + 0x40 for b in range(256))
old_tex = os.urandom(8 << 20).translate(table)
new_tex = bytearray(old_tex)
new_tex[1 << 20:3 << 20] = os.urandom(2 << 20).translate(table)
new_tex = bytes(new_tex)
os.makedirs("Temp/Data")
with open("Temp/Data/BIGPACK.TEX", "wb") as f:
    f.write(new_tex)
os.makedirs("Old/Data")
with open("Old/Data/BIGPACK.TEX", "wb") as f:
    f.write(old_tex)
entries = [("BIGPACK.txt", b"the pack's readme\n" * 100, zipfile.ZIP_DEFLATED),
           ("Data/BIGPACK.TEX", old_tex, zipfile.ZIP_DEFLATED)]
for i in range(7):
    entries.append(("BIGPACK_%d.bin" % i, os.urandom(8 << 20), zipfile.ZIP_STORED))
with zipfile.ZipFile("pristine.zip", "w") as z:
    for name, data, method in entries:
        z.writestr(name, data, compress_type=method, compresslevel=1)
expected = {name: hashlib.sha256(data).hexdigest() for name, data, _ in entries}
with open("expected.json", "w") as f:
    json.dump({"names": [e[0] for e in entries], "old": expected,
               "new_tex": hashlib.sha256(new_tex).hexdigest()}, f)
PY

cat >check.py <<'PY'
# Prints "old" or "new" when the archive ($1) is the old one ($2) or the new one, whole and valid; exits 1
# otherwise.
import hashlib, json, sys, zipfile
expected = json.load(open("expected.json"))
if open(sys.argv[1], "rb").read() == open(sys.argv[2], "rb").read():
    print("old")
    sys.exit(0)
z = zipfile.ZipFile(sys.argv[1])
if z.testzip() is not None or z.namelist() != expected["names"]:
    print("damaged: " + str(z.namelist()))
    sys.exit(1)
for name in expected["names"]:
    digest = hashlib.sha256(z.read(name)).hexdigest()
    want = expected["new_tex"] if name == "Data/BIGPACK.TEX" else expected["old"][name]
    if digest != want:
        print("wrong content: " + name)
        sys.exit(1)
print("new")
PY

# The same old content written by us, with the record of its TEX entry.
cp pristine.zip ours.zip
"$tool" ours.zip Old Data/BIGPACK.TEX >/dev/null
unzip -tq ours.zip >/dev/null || { echo "FAIL: our own update of the old content" >&2; exit 1; }

points=0
olds=0
news=0
leftovers=0

# Runs one kill point: $1 the outcome required ("old", "new" or "either"), the rest the tool's options
# (empty for a timed kill after $delay seconds).
run_point() {
    local want=$1
    shift
    cp "$pristine" pack.zip
    # Started in the background and waited for, so that the shell does not announce the kill.
    "$tool" pack.zip Temp Data/BIGPACK.TEX "$@" >/dev/null 2>&1 &
    local pid=$!
    if [ $# -eq 0 ]; then
        sleep "$delay"
        kill -KILL "$pid" 2>/dev/null || true
    fi
    wait "$pid" 2>/dev/null || true
    # A killed process cannot delete its temporary file; it is never the archive itself.
    for tmp in pack.zip.quornel-*.tmp; do
        if [ -e "$tmp" ]; then
            leftovers=$((leftovers + 1))
            rm -f "$tmp"
        fi
    done
    local got
    if ! got=$(python3 check.py pack.zip "$pristine"); then
        echo "FAIL: after kill point '$*' (delay ${delay:-}) the archive is $got" >&2
        exit 1
    fi
    if [ "$want" != either ] && [ "$want" != "$got" ]; then
        echo "FAIL: after kill point '$*' the archive is $got, expected $want" >&2
        exit 1
    fi
    if [ "$got" = old ]; then olds=$((olds + 1)); else news=$((news + 1)); fi
    points=$((points + 1))
}

# Every kill point against the old archive $1: $2 says which path the update must take.
run_all() {
    pristine=$1
    local path=$2
    # A whole update first: it must succeed, be read by Info-ZIP, and tell how many writes it makes.
    cp "$pristine" pack.zip
    local start end counts reused
    start=$(date +%s.%N)
    counts=$("$tool" pack.zip Temp Data/BIGPACK.TEX --count)
    end=$(date +%s.%N)
    [ "$(python3 check.py pack.zip "$pristine")" = new ] || { echo "FAIL: the update itself" >&2; exit 1; }
    unzip -tq pack.zip >/dev/null || { echo "FAIL: unzip -t after the update" >&2; exit 1; }
    total_writes=$(echo "$counts" | awk '$1 == "write" { print $2 }')
    reused=$(echo "$counts" | awk '$1 == "reused" { print $2 }')
    if [ "$path" = whole ] && [ "$reused" != 0 ]; then
        echo "FAIL: $reused pieces copied from an archive without a record" >&2
        exit 1
    fi
    if [ "$path" = copying ] && [ "$reused" = 0 ]; then
        echo "FAIL: no piece copied from our own archive" >&2
        exit 1
    fi
    duration=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')

    delay=
    run_point old --kill-at begin 1
    for i in $(seq 1 "$writes"); do
        run_point old --kill-at write $(((total_writes * i + writes - 1) / writes))
    done
    run_point old --kill-at sync 1
    run_point old --kill-at rename 1
    run_point new --kill-at committed 1

    for i in $(seq 1 "$timed"); do
        delay=$(awk -v d="$duration" -v i="$i" -v n="$timed" 'BEGIN { printf "%.3f", d * i / (n + 1) }')
        run_point either
    done
    echo "archive of $(stat -c %s "$pristine") bytes, update ($path, $reused pieces copied) of ${duration}s with $total_writes writes"
}

run_all pristine.zip whole
run_all ours.zip copying
echo "kill points tried: $points (old archive: $olds, new archive: $news); temporary files left by killed runs: $leftovers"
