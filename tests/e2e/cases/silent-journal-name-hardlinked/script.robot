# Neither name is read as a journal or written through; the update goes through.
start /S
watch-exit 60000
