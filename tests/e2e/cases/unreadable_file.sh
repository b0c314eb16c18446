# stat succeeds but the file cannot be opened for reading.
source "$E2E_LIB"
cp rgb_1x1.png locked.png
chmod 000 locked.png
hues_unprivileged locked.png locked.png
