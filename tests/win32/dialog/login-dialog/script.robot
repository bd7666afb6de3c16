# Tests that the login dialog opens as its template says, with the caller's
# login in the notice line, "administrator" proposed, the focus on "Update
# abbrechen" and button 1 disabled; that typing a password enables button 1
# and deleting it disables it again (blanks count as a password, and Enter
# does nothing while button 1 is disabled); and that Enter in the password
# confirms with 1, the members holding exactly what was typed.
start admin "Hans Meier"
wait-window "Admin-Rechte"
record
focus
key tab
wait-focus 1230
chars "\x08Verwalter"
key tab
wait-focus 1229
chars "G"
read 1
chars "\x08"
read 1
# The Tab after Enter moving the focus shows that Enter was handled.
key enter
key tab
wait-focus 2
read 1
key tab
key tab
wait-focus 1229
chars "  "
read 1
chars "\x08\x08GeHeim 7\xE4"
read 1230
read 1229
read 1
key enter
wait-text "Admin-Rechte 1"
read 65535
click 1
wait-exit 15000
