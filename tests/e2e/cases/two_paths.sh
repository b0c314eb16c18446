hues rgb_1x1.png rgb_25x12.png
