# A small file may declare a huge image. Under the caps users set from outside, a cap on the
# address space or on time, the run still ends as a decoding failure: no exception message, no
# signal, the trace kept.
[ "${HUES_SANITIZED:-0}" = 1 ] && exit 77  # the sanitizers reserve terabytes of address space
source "$E2E_LIB"

# patch FILE OFFSET BYTES: overwrites bytes in place (printf escapes).
patch() { printf "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }

# 16384 x 16384 pixels, declared in the frame header (height, then width) and in IHDR.
cp baseline_64x32.jpg huge.jpg
frame=$(LC_ALL=C grep -obUaP '\xff\xc0' huge.jpg | head -n 1 | cut -d: -f1)
patch huge.jpg $((frame + 5)) '\100\000\100\000'
cp rgb_25x12.png huge.png
patch huge.png 16 '\000\000\100\000\000\000\100\000'

for image in huge.jpg huge.png; do
  (ulimit -v 262144 && stdout_of "$image")
done
status=0
timeout 1 hues huge.jpg || status=$?
echo "[timeout's exit $status]"
