# Tests that an installed Vireplan of the Updater's own version makes the
# Updater ask, and that No leaves the installed program and its databases as
# they were, runs nothing and removes the setup.
start
wait-window "Vireplan(3) Installation" 60000
record icons
click 7
wait-exit 60000
