hues baseline_64x32.jpg
