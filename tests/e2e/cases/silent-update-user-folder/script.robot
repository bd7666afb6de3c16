# The update goes through as ever.
start /S
watch-exit 60000
