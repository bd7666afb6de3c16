# Tests that a /LOG path through a linked folder is not used: nothing is
# written into the folder the link leads to, the log goes to the default
# place and says why, and the update goes on.
start /S /LOG=C:\Logs\Verlinkt\update.log
watch-exit 60000
