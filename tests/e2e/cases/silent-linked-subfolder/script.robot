# The update is refused before anything is changed, with its own exit code.
start /S
watch-exit 60000
