hues rgb16_11x11.png
