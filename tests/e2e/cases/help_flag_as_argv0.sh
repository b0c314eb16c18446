# argv[0] is an argument like any other.
(exec -a -h "$HUES_BIN")
echo "[exit $?]"
(exec -a --help "$HUES_BIN" rgb_1x1.png)
echo "[exit $?]"
