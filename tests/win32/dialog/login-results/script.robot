# Tests that the login dialog ends with 1 for button 1 and with 2 for
# "Update abbrechen" (even after typing in both controls), Escape and the
# close box; that an empty login reads "Der Login " with two blanks in the
# notice line and a '%' in a login is shown as it is; and that a login left
# as proposed arrives as "administrator".
start admin "" admin "Anna" admin "m%sller" admin "Gast"
wait-window "Admin-Rechte"
read 1347
read 1230
key tab
key tab
wait-focus 1229
chars "x"
click 1
wait-text "Admin-Rechte 1"
read 65535
click 1
wait-window "Admin-Rechte"
key tab
wait-focus 1230
chars "anna"
key tab
wait-focus 1229
chars "geheim"
read 1
click 2
wait-text "Admin-Rechte 2"
read 65535
click 1
wait-window "Admin-Rechte"
read 1347
key escape
wait-text "Admin-Rechte 2"
read 65535
click 1
wait-window "Admin-Rechte"
close-box
wait-text "Admin-Rechte 2"
read 65535
click 1
wait-exit 15000
