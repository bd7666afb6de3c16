# A full update with DLLs planted beside the Updater: it runs to its end
# with the system's libraries.
start
# The network warning of a full update: "weiter".
wait-window "Netzwerkwarnung" 30000
click 1
# After the copy: the payload has no runtime package (error 2), the success
# message, then the main program, which is no real program here.
wait-text "Starten des Process  fehlgeschlagen: 0x2" 60000
click 1
wait-window "Quenta-Update" 30000
record
click 1
wait-text "Starten des Process zum Starten der Vollversion fehlgeschlagen" 30000
click 1
wait-exit 60000
