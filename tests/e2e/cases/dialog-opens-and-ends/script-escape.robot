# The dialog opens as its template says; Escape ends the program.
start
wait-window "Update-Programm f\xFCr "
record
key escape
wait-exit 15000
