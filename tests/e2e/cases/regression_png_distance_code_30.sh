# The decoder reads memory nobody wrote for this file; it must read as zero, on every run.
source "$E2E_LIB"
same_on_every_run png_distance_code_30.png
