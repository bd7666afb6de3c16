# A container with more entries than slots is refused as a whole: the error
# box says why, nothing is written, and the program ends after OK.
start
wait-window "Fehler"
record
click 1
wait-exit 15000
