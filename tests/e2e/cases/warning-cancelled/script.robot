# "Abbrechen" in the network warning ends the Updater before any file is
# written; the folders and the policy value of the earlier steps stay.
start
wait-window "Netzwerkwarnung" 30000
click 2
wait-exit 15000
