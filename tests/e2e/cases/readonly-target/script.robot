# A read-only target is replaced without a prompt; the new file is writable.
start
# The network warning of a full update: "weiter".
wait-window "Netzwerkwarnung" 30000
click 1
wait-exit 60000
