# A Huffman table of 300 symbols overruns the decoder's tables; it must be refused beforehand.
hues jpeg_dht_300_symbols.jpg
