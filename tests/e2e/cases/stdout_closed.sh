# With stdout closed the image may be opened as descriptor 1; writing must still fail.
hues -h >&-
echo "help: $?"
hues rgb_25x12.png >&-
echo "image: $?"
