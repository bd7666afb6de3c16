# /? shows one box with the switches and the exit codes; Escape closes it and
# the Updater ends without starting an update.
start /?
wait-window "QuentaUpdate: Schalter und Exit-Codes" 30000
record
key escape
wait-exit 30000
