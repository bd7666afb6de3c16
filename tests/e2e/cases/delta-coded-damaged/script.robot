# A silent delta update: nothing asks, the run ends by itself.
start /S
watch-exit 60000
