# The second changes nothing and ends at once with 1618; the first updates
# and ends with 0.
start-beside /S /WAIT=60
# The first holds the lock before it opens its log: once the log is there, the
# second starts (a fixed pause lost the race on a busy machine).
wait-file C:\windows\Logs\QuentaUpdate\QuentaUpdate.log 30000
start /S
wait-exit 30000
wait-beside 60000
