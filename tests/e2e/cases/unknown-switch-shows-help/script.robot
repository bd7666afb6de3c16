# A switch the Updater does not know starts no update: an interactive run
# shows the help box, and after it the Updater ends with 1639.
start /LGO=C:\robot\x.log
wait-window "QuentaUpdate: Schalter und Exit-Codes" 30000
record
key escape
wait-exit 30000
