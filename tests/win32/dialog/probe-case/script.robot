# The application box from the user-interface thread is owned by the dialog
# and gets an icon though none was asked for; the worker's box (style as
# given) has no owner and no icon; the dialog box is owned by the dialog and
# carries the program name. The worker's control changes reach the dialog
# ("Meldung vom Arbeitsthread" says the attached progress object is the same
# bar) and its closing message ends the program.
start
wait-text "Meldung vom Oberfl\xE4chen-Thread"
record icons
click 1
wait-text "Meldung vom Arbeitsthread"
record icons
click 1
wait-text "Fenster schlie\xDFen?"
record icons
wait-window "Update-Programm f\xFCr "
record
wait-text "Fenster schlie\xDFen?"
click 6
wait-exit 15000
