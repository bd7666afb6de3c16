# One flipped bit in the packed data: the read-back refuses the payload in
# the error box, naming the damaged entry; nothing is created or written,
# and the program ends after OK.
start
wait-window "Fehler"
record
click 1
wait-exit 15000
