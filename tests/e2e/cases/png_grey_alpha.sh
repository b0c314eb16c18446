hues grey_alpha_12x12.png
