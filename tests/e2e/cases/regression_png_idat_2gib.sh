# The decoder reserves 2 GiB for an IDAT that is not there; the run must fail, not fill them.
hues png_idat_2gib.png
