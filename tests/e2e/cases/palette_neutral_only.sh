hues neutral_20x20.png
