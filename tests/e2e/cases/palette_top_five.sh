hues six_buckets_70x30.png
