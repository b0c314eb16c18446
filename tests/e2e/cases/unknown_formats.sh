# Only the whole PNG signature and FF D8 FF are decoded; a short file is compared as if
# zero-filled.
source "$E2E_LIB"
: >empty.png
printf '\211PNG\r\n\032\r' >png_signature_last_byte_wrong.bin
printf '\377\330\000\340' >jpeg_third_byte_wrong.bin
for path in gif_1x1.gif bmp_1x1.bmp text.txt png_signature_7_bytes.bin empty.png \
  png_signature_last_byte_wrong.bin jpeg_third_byte_wrong.bin; do
  stdout_of "$path"
done
