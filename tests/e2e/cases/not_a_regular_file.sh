# Whatever stat does not call a regular file is reported missing, and is never opened: opening
# the FIFO would wait for a writer forever.
source "$E2E_LIB"
mkdir adir
mkfifo afifo
ln -s nowhere.png dangling.png
ln -s adir dirlink
for path in missing.png adir afifo dangling.png dirlink "" /dev/null; do stdout_of "$path"; done
