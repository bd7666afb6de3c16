# With no free name the update is refused before anything is changed.
start /S
watch-exit 60000
