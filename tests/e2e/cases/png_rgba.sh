hues rgba_11x11.png
