# The journal is not acted on; the update goes through with a backup folder of its own.
start /S
watch-exit 60000
