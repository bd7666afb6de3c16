# No window; the run ends by itself with 9: the files are updated, a step
# after the copy failed.
start /S
watch-exit 60000
