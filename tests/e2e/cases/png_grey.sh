hues grey_12x12.png
