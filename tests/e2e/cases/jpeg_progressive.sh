hues progressive_64x32.jpg
