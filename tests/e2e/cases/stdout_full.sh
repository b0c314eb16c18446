# Output that cannot be written turns every run into a failure, silently.
hues -h >/dev/full
echo "help: $?"
hues rgb_25x12.png >/dev/full
echo "image: $?"
hues missing.png >/dev/full
echo "missing: $?"
