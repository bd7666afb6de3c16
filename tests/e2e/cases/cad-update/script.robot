# No network warning and no wait; the title names the CAD product. After the
# copy the version gate refuses the setup, since the installed main program's
# version cannot be read, and the Updater ends after OK.
start
wait-window "Update-Programm f\xFCr Vireplan" 30000
wait-text "Diese Vireplan Version" 30000
record
click 1
wait-exit 30000
