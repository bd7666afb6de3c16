# Nothing asks and nothing shows: no window of the Updater appears while it
# runs, and it ends by itself with 0.
start /S
watch-exit 60000
