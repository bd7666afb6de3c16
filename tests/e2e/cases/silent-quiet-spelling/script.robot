# /quiet is the silent run: no window of the Updater appears (no network
# warning waits for anyone), and it ends by itself with 0.
start /quiet
watch-exit 60000
