hues floor_edges_40x10.png
