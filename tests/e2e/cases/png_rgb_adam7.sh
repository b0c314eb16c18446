hues rgb_25x12_adam7.png
