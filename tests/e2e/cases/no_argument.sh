hues
