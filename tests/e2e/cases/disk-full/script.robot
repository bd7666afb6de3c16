# The staging write of the main program comes out short: the designed
# message, and both installed programs stay as they were.
start
wait-text "konnte nicht komplett geschrieben werden" 30000
record
click 1
wait-exit 30000
