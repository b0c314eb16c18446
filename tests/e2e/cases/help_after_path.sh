hues rgb_25x12.png -h
