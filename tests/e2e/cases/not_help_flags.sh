# Only the exact strings -h and --help are help flags; anything else is a path, -help included.
source "$E2E_LIB"
cp rgb_1x1.png ./-help
stdout_of -help
for arg in --HELP -hx -H --help= " -h" ./-h; do stdout_of "$arg"; done
(exec -a ./-h "$HUES_BIN")
echo "[exit $?]"
