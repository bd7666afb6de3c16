# Enter runs the hidden default button: outside the copy it ends the program.
start
wait-window "Update-Programm f\xFCr "
record
key enter
wait-exit 15000
