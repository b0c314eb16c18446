# stat itself fails with EACCES: that is a file hues may not open, not a missing one.
source "$E2E_LIB"
mkdir locked
cp rgb_1x1.png locked/
chmod 600 locked
hues_unprivileged locked/rgb_1x1.png locked/rgb_1x1.png
