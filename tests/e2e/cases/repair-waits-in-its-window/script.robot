# Tests that the repair's wait for running programs, which runs on the
# window's own thread, keeps the window alive: it is shown with its notice
# and takes the user's close. A silent update killed while it writes the
# large file leaves a data file replaced and a large one half written.
start /S /LOG=C:\robot\first.log
wait-file C:\Programme\Kalmtor\Daten\gross.dat 60000
kill
# The main program runs again from elsewhere; the user starts the Updater,
# which waits for it before the repair, and closes the window.
launch C:\Andere\Kalmtor.exe C:\robot\kalmtor-runs 600
wait-file C:\robot\kalmtor-runs 30000
start /LOG=C:\robot\update.log
wait-text "Bitte beenden Sie alle Kalmtor" 30000
record
close-box
wait-exit 30000
