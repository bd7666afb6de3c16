# No network warning and no wait for the running program: the catalogue is
# copied and the Updater closes by itself.
start
wait-exit 60000
