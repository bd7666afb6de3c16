# The second changes nothing and ends at once with 1618; the first updates
# and ends with 0.
start-beside /S /WAIT=60
sleep 1500
start /S
wait-exit 30000
wait-beside 60000
