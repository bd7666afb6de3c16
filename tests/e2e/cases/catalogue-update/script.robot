# No network warning and no wait for the running program: the catalogue is
# copied; without the marker file the actions after a copy follow, as after
# a full update, and the success message stands over the titled dialog.
start
# After the copy: no runtime package in the payload (error 2), the success
# message, then the main program, which is no real program here.
wait-text "Starten des Process  fehlgeschlagen: 0x2" 60000
click 1
wait-window "Quenta-Update" 30000
record
click 1
wait-text "Starten des Process zum Starten der Vollversion fehlgeschlagen" 30000
click 1
wait-exit 60000
