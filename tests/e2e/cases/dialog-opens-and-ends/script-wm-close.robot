# WM_CLOSE (as the worker posts it at the end) ends the program.
start
wait-window "Update-Programm f\xFCr "
record
close
wait-exit 15000
