# A reader that stops early may end hues by SIGPIPE, but nothing may hang or reach stderr.
hues six_buckets_70x30.png | head -n 1
