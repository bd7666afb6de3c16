# Tests that a CAD 3 32-bit update asks before replacing an installed
# Vireplan 3 that is newer than the Updater in both halves, and after Yes
# installs into the folder beside the main product's folder, starts the
# program once, puts both databases back byte for byte and removes the setup.
start
wait-window "Vireplan(3) Installation" 60000
record icons
click 6
wait-exit 60000
