# The switch in any letter case is accepted; the program runs as without it.
start cHeCkAdMiN
wait-window "Update-Programm f\xFCr "
record
key escape
wait-exit 15000
