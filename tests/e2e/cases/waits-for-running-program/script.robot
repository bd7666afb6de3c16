# The warning is confirmed; while the stand-in runs the notice asks to close
# it and nothing is copied; once it has ended the copy runs and the Updater
# closes by itself.
start
wait-window "Netzwerkwarnung" 30000
record
click 1
wait-window "Update-Programm f\xFCr Kalmtor" 10000
read 1000
read 1001
# After the copy: no runtime package in the payload, so none runs; the
# success message; the main program is the desktop user's to start, and
# Wine runs no desktop shell: the Updater ends.
wait-window "Quenta-Update" 60000
click 1
wait-exit 60000
