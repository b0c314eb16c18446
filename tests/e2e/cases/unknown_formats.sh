# Only the PNG signature and FF D8 FF are decoded; a short file is compared as if zero-filled.
source "$E2E_LIB"
: >empty.png
for path in gif_1x1.gif bmp_1x1.bmp text.txt png_signature_7_bytes.bin empty.png; do
  stdout_of "$path"
done
