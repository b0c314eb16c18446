# The header of a file shorter than 8 bytes is zero-filled: memcheck fails the case if any
# byte read past the end of the file was never written.
[ "${HUES_SANITIZED:-0}" = 1 ] && exit 77
: >empty.png
for path in png_signature_7_bytes.bin jpeg_marker_3_bytes.bin empty.png; do
  valgrind -q --tool=memcheck --error-exitcode=99 "$HUES_UNSANDBOXED_BIN" "$path"
  echo "[exit $?]"
done
