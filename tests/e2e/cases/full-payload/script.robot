# A full payload is installed byte for byte; the Updater closes by itself.
start
# The network warning of a full update: "weiter".
wait-window "Netzwerkwarnung" 30000
click 1
wait-exit 60000
