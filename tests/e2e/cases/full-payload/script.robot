# A full payload is installed byte for byte; the Updater closes by itself.
start
wait-exit 60000
