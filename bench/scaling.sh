#!/usr/bin/env bash
# Shows how Selfpack's time and memory grow with the work: packs and unpacks the benchmark corpus once
# and ten times over, one 1 GiB file, 100,000 small files, 400 MB of bytes that do not compress (a
# video and photos: random bytes), a million small files and two million (packed and unpacked within
# 1 GiB of address space each), and prints the wall time, the processor
# time (user + system, which a busy machine disturbs less) and the peak memory of each step, with the
# input and output sizes and the peak memory per entry (files and folders) of each side. Time should
# grow in step with the bytes (or files); memory should stay flat in the bytes.
# Usage: bench/scaling.sh [CORPUS]   (default /tmp/selfpack-corpus, made by make-corpus.sh when missing)
# Env:   SELFPACK=path/to/selfpack (default build/selfpack)  SELFPACK_ARGS='--best'
#        CASES='1x 10x 1g small rand million 2m' (the default: all of them)
#        WITH_REFS=1 also times, for each case, zip -9 -r (with its output's size), tar cf and cp -r
#        WORK=folder for the inputs and outputs (default a new folder in /tmp; about 10 GB are needed)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
corpus=${1:-/tmp/selfpack-corpus}
if [ ! -d "$corpus" ]; then
  maker=${MAKE_CORPUS:-$repo/../shared/bench/make-corpus.sh}
  [ -f "$maker" ] || { echo "scaling: no corpus at $corpus and no make-corpus.sh (set MAKE_CORPUS)" >&2; exit 1; }
  bash "$maker" "$corpus" >/dev/null
fi
corpus=$(cd "$corpus" && pwd)
selfpack=${SELFPACK:-$repo/build/selfpack}
[ -x "$selfpack" ] || { echo "scaling: $selfpack is not built (cmake --build build --target selfpack)" >&2; exit 1; }
selfpack=$(cd "$(dirname "$selfpack")" && pwd)/$(basename "$selfpack")
cases=${CASES:-1x 10x 1g small rand million 2m}
work=${WORK:-$(mktemp -d /tmp/selfpack-scaling.XXXXXX)}
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

# small_files DIR COUNT MIN SPREAD: COUNT files of MIN to MIN + SPREAD bytes, 1,000 to a folder, cut
# from the corpus's text.
small_files() {
  python3 - "$corpus" "$@" <<'EOF'
import os, sys
corpus, dest = sys.argv[1], sys.argv[2]
count, least, spread = (int(a) for a in sys.argv[3:6])
text = b""
for root, _, files in sorted(os.walk(corpus)):
    for f in sorted(files):
        if f.endswith((".js", ".ts", ".md", ".json")):
            with open(os.path.join(root, f), "rb") as h:
                text += h.read()
    if len(text) > 8 << 20:
        break
digits = len(str(count - 1))
pos = 0
for i in range(count):
    folder = os.path.join(dest, "d%03d" % (i // 1000))
    if i % 1000 == 0:
        os.makedirs(folder)
    size = least + (i * 7919) % spread
    if pos + size > len(text):
        pos = 0
    with open(os.path.join(folder, "f%0*d.txt" % (digits, i)), "wb") as h:
        h.write(text[pos:pos + size])
    pos += size
EOF
}

# make_input CASE DIR: fills DIR with the input of one case.
make_input() {
  local dir=$2
  mkdir -p "$dir"
  case $1 in
    1x) cp -al "$corpus" "$dir/c0" ;;
    # Ten copies as hard links: the same bytes, ten times the files to read and write.
    10x) for i in 0 1 2 3 4 5 6 7 8 9; do cp -al "$corpus" "$dir/c$i"; done ;;
    # One file of 1 GiB made of the corpus's own bytes, over and over, so that it compresses like them.
    1g) find "$corpus" -type f -print0 | sort -z | xargs -0 cat | head -c 67108864 >"$work/chunk"
        for _ in $(seq 16); do cat "$work/chunk"; done >"$dir/big.bin"
        rm -f "$work/chunk" ;;
    # 100,000 files of 200 to 2,000 bytes in 100 folders, cut from the corpus's text.
    small) small_files "$dir" 100000 200 1800 ;;
    # 400 MB that deflate cannot shrink: a video of 200 MB and 100 photos of 2 MB, as random bytes.
    rand) head -c 200000000 /dev/urandom >"$dir/video.mp4"
          mkdir "$dir/photos"
          for i in $(seq -w 1 100); do head -c 2000000 /dev/urandom >"$dir/photos/IMG_$i.jpg"; done ;;
    # 1,000,000 files of 20 to 120 bytes in 1,000 folders, cut from the corpus's text.
    million) small_files "$dir" 1000000 20 100 ;;
    # 2,000,000 such files in 2,000 folders, both sides held to 1 GiB of address space.
    2m) small_files "$dir" 2000000 20 100 ;;
    *) echo "scaling: unknown case $1" >&2; exit 1 ;;
  esac
}

# limit_of CASE: the address space each side of the case may use, in bytes (unlimited: empty)
limit_of() { [ "$1" = 2m ] && echo $((1 << 30)) || true; }

# measure COMMAND...: runs it in $work, prints "wall_s cpu_s peak_kb"; LIMIT (bytes) caps its
# address space
measure() {
  local cap=()
  [ -n "${LIMIT:-}" ] && cap=(prlimit --as="$LIMIT" --)
  /usr/bin/time -f '%e %U %S %M' -o "$work/.t" "${cap[@]}" "$@" >/dev/null 2>"$work/.err" \
    || { echo "scaling: '$*' failed:" >&2; cat "$work/.err" >&2; exit 1; }
  awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$work/.t"
}

# per_entry KB ENTRIES: bytes of peak memory per entry
per_entry() { awk -v k="$1" -v n="$2" 'BEGIN { if (n > 0) printf "%.0f", k * 1024 / n; else print "-" }'; }

printf '%-7s %7s %8s %11s %8s %8s %9s %7s %11s %8s %8s %9s %7s\n' case files entries input_bytes \
  build_s b_cpu_s build_kb b_B/ent output_bytes unpack_s u_cpu_s unpack_kb u_B/ent
for c in $cases; do
  input=$work/in-$c
  make_input "$c" "$input"
  # One walk for the files, the entries (files and folders) and the bytes.
  read -r files entries bytes < <(find "$input" -mindepth 1 -printf '%y %s\n' |
    awk '{ n++ } $1 == "f" { f++; s += $2 } END { print f + 0, n + 0, s + 0 }')
  sync
  LIMIT=$(limit_of "$c")
  read -r bw bc bm < <(cd "$work" && measure "$selfpack" ${SELFPACK_ARGS:-} -o "$work/$c.run" "$input")
  out=$(stat -c %s "$work/$c.run")
  rm -rf "$work/$c"
  read -r uw uc um < <(cd "$work" && measure "./$c.run")
  LIMIT=
  diff -rq "$input" "$work/$c" >/dev/null || { echo "scaling: the unpacked $c differs from its input" >&2; exit 1; }
  printf '%-7s %7s %8s %11s %8s %8s %9s %7s %11s %8s %8s %9s %7s\n' "$c" "$files" "$entries" "$bytes" \
    "$bw" "$bc" "$bm" "$(per_entry "$bm" "$entries")" "$out" "$uw" "$uc" "$um" "$(per_entry "$um" "$entries")"
  rm -rf "$work/$c" "$work/$c.run"
  if [ "${WITH_REFS:-0}" = 1 ]; then
    # The same input through the tools people use: zip's archive, a tar file and a plain copy.
    sync
    read -r zw zc zm < <(cd "$input" && measure zip -9 -r -q -X "$work/$c.zip" .)
    zs=$(stat -c %s "$work/$c.zip"); rm -f "$work/$c.zip"
    sync
    read -r tw tc tm < <(measure tar cf "$work/$c.tar" -C "$input" .)
    rm -f "$work/$c.tar"
    sync
    read -r cw cc cm < <(measure cp -r "$input" "$work/$c.copy")
    rm -rf "$work/$c.copy"
    printf '  %-7s zip -9: %s s (cpu %s, %s KB) %s bytes;  tar cf: %s s (cpu %s);  cp -r: %s s (cpu %s)\n' \
      "$c" "$zw" "$zc" "$zm" "$zs" "$tw" "$tc" "$cw" "$cc"
  fi
  rm -rf "$input"
done
