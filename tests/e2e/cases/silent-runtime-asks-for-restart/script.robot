# The files are in place and the package asks for a restart: the run ends
# with 3010 by itself, and the detection value is written all the same.
start /S
watch-exit 60000
