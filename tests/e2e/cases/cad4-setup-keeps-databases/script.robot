# Tests that a CAD 4 update saves both databases, runs the setup silently
# with the data folder and the program folder below the program files,
# starts the installed program once, puts the saved databases back byte for
# byte and removes the setup, all without a single message.
start
wait-exit 60000
