hues palette_11x11.png
