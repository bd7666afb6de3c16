# A read-only target is replaced without a prompt; the new file is writable.
start
# The network warning of a full update: "weiter".
wait-window "Netzwerkwarnung" 30000
click 1
# After the copy: no runtime package in the payload, so none runs; the
# success message, then the main program, which is no real program here.
wait-window "Quenta-Update" 60000
click 1
wait-text "Starten des Process zum Starten der Vollversion fehlgeschlagen" 30000
click 1
wait-exit 60000
