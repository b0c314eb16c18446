# The path is printed as given and followed through symbolic links.
source "$E2E_LIB"
ln -s rgb_1x1.png link.png
ln -s link.png link_to_link.png
mkdir "a folder"
cp rgb_1x1.png "a folder/my photo.png"
for path in link.png link_to_link.png "a folder/my photo.png"; do stdout_of "$path"; done
