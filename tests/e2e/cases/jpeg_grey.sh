hues grey_32x32.jpg
