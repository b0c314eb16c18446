hues rgb_1x1.png
