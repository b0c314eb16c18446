# Files that look like images but do not decode keep their trace lines.
source "$E2E_LIB"
stdout_of png_bad_deflate.png
stdout_of jpeg_cut_before_scan.jpg
stdout_of jpeg_marker_3_bytes.bin
