# memcheck reports the memory nobody wrote as soon as the output depends on it.
[ "${HUES_SANITIZED:-0}" = 1 ] && exit 77
valgrind -q --tool=memcheck --error-exitcode=99 "$HUES_UNSANDBOXED_BIN" png_palette_index_past_plte.png
