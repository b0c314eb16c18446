# The help flag wins over every other check, wherever it stands.
source "$E2E_LIB"
stdout_of -h
stdout_of --help
stdout_of missing.png --help
stdout_of rgb_1x1.png rgb_25x12.png -h
stdout_of "" -h
stdout_of -h -h
