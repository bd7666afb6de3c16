# The caption's close box ends the program.
start
wait-window "Update-Programm f\xFCr "
record
close-box
wait-exit 15000
