# A silent run never waits for a person: it runs the setup, leaves the first
# start of the installed program to the user, puts the databases back and
# ends by itself.
start /S "/LOG=C:\robot\log.txt"
wait-exit 60000
